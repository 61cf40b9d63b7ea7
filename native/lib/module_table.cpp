#include "commands.h"
#include "dispatcher.h"
#include "print_job.h"

namespace zoziz {

std::vector<Command> moduleCommands() {
  std::vector<Command> all;
  for (auto part : {printingCommands, serialCommands, scaleCommands, massakCommands, netCommands, vaultCommands,
                    keyboardCommands, updaterCommands}) {
    for (auto& c : part()) all.push_back(std::move(c));
  }
  return all;
}

std::size_t moduleArgsTextLimit() { return printing::kMaxPrintJobBytes * 4 + 64 * 1024; }

}  // namespace zoziz
