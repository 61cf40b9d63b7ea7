#pragma once
// Each native module contributes its commands to the dispatcher's table.
#include <vector>

#include "command.h"

namespace zoziz {

std::vector<Command> printingCommands();  // print_raw, list_printers
std::vector<Command> serialCommands();    // serial_ports, serial_write, serial_close
std::vector<Command> scaleCommands();     // scale_ping, scale_upload, scale_hotkeys, scale_label
std::vector<Command> massakCommands();    // massak_weight
std::vector<Command> netCommands();       // scan_lan
std::vector<Command> vaultCommands();     // vault_kind, vault_protect, vault_unprotect
std::vector<Command> keyboardCommands();  // keyboard_to_english
std::vector<Command> updaterCommands();   // update_prepare, update_install

}  // namespace zoziz
