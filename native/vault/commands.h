#pragma once
// The module's commands, for the application's table: vault_kind, vault_protect, vault_unprotect.
#include <vector>

#include "core/command.h"

namespace zoziz {

std::vector<Command> vaultCommands();

}  // namespace zoziz
