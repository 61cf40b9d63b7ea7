#include "commands.h"

namespace zoziz {
std::vector<Command> serialCommands() { return {}; }
}  // namespace zoziz
