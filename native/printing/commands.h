#pragma once
// The module's commands, for the application's table: print_raw, list_printers.
#include <vector>

#include "core/command.h"

namespace zoziz {

std::vector<Command> printingCommands();

}  // namespace zoziz
