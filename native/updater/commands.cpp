#include "commands.h"

namespace zoziz {
std::vector<Command> updaterCommands() { return {}; }
}  // namespace zoziz
