#pragma once
// The module's commands, for the application's table: massak_weight.
#include <vector>

#include "core/command.h"

namespace zoziz {

std::vector<Command> massakCommands();

}  // namespace zoziz
