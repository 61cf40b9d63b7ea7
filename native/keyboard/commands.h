#pragma once
// The module's commands, for the application's table: keyboard_to_english.
#include <vector>

#include "core/command.h"

namespace zoziz {

std::vector<Command> keyboardCommands();

}  // namespace zoziz
