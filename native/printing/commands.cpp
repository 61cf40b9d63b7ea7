#include "commands.h"

namespace zoziz {
std::vector<Command> printingCommands() { return {}; }
}  // namespace zoziz
