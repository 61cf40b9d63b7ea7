#include "commands.h"

namespace zoziz {
std::vector<Command> keyboardCommands() { return {}; }
}  // namespace zoziz
