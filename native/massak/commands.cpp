#include "commands.h"

namespace zoziz {
std::vector<Command> massakCommands() { return {}; }
}  // namespace zoziz
