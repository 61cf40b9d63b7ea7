#pragma once
// The module's commands, for the application's table: serial_ports, serial_write, serial_close.
#include <vector>

#include "core/command.h"

namespace zoziz {

std::vector<Command> serialCommands();

}  // namespace zoziz
