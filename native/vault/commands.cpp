#include "vault/commands.h"

#include "vault/vault.h"
#include "vault/vault_config.h"

namespace zoziz {
namespace {
// Never log the arguments or answers of these commands: they are the secrets themselves.
vault::Vault machineVault() { return vault::Vault(vault::defaultKeyFile(), ZOZIZ_VAULT_ENTROPY); }
}  // namespace

std::vector<Command> vaultCommands() {
  return {
      {"vault_kind", Family::WindowThread, [](const Args&, CommandContext&) -> Json { return "dpapi"; }},
      {"vault_protect", Family::WindowThread,
       [](const Args& args, CommandContext&) -> Json {
         auto data = args.required<std::string>("data");
         return machineVault().protect(data);
       }},
      {"vault_unprotect", Family::WindowThread,
       [](const Args& args, CommandContext&) -> Json {
         auto blob = args.required<std::string>("blob");
         return machineVault().unprotect(blob);
       }},
  };
}

}  // namespace zoziz
