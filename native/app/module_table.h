#pragma once
// The dispatcher's table of the program's own commands, gathered from the modules.
#include <cstddef>
#include <vector>

#include "core/command.h"

namespace zoziz {

std::vector<Command> moduleCommands();
// The longest argument text any of them can legally take: a print job of the largest size with
// every byte written as "255,", and room for the rest of the arguments.
std::size_t moduleArgsTextLimit();

}  // namespace zoziz
