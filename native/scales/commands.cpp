#include "commands.h"

namespace zoziz {
std::vector<Command> scaleCommands() { return {}; }
}  // namespace zoziz
