#include "commands.h"

namespace zoziz {
std::vector<Command> vaultCommands() { return {}; }
}  // namespace zoziz
