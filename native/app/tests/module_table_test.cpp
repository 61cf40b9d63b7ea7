#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/module_table.h"

namespace zoziz {
namespace {

TEST(ModuleCommands, NamesAreUniqueAndFromTheTable) {
  const std::set<std::string> known = {
      "print_raw",     "list_printers",   "serial_ports",        "serial_write",   "serial_close",  "scale_ping",
      "scale_upload",  "scale_hotkeys",   "scale_label",         "massak_weight",  "scan_lan",      "vault_kind",
      "vault_protect", "vault_unprotect", "keyboard_to_english", "update_prepare", "update_install"};
  std::set<std::string> seen;
  for (const auto& c : moduleCommands()) {
    EXPECT_TRUE(known.count(c.name)) << c.name;
    EXPECT_TRUE(seen.insert(c.name).second) << c.name;
  }
}

// The real limit takes the largest print job, written out in full.
TEST(ModuleCommands, ArgumentTextLimitTakesTheLargestPrintJob) {
  EXPECT_GE(moduleArgsTextLimit(), std::string(R"({"target":{"kind":"none"},"data":[)").size() + 4'194'304 * 4 + 1);
}

}  // namespace
}  // namespace zoziz
