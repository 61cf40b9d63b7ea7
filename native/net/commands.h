#pragma once
// The module's commands, for the application's table: scan_lan.
#include <vector>

#include "core/command.h"

namespace zoziz {

std::vector<Command> netCommands();

}  // namespace zoziz
