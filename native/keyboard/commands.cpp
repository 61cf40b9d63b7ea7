#include <cstdlib>
#include <memory>

#include "core/lanes.h"
#include "keyboard/commands.h"
#include "keyboard/keyboard_x11.h"

namespace zoziz {

constexpr const char* kKeyboardLane = "keyboard";

std::vector<Command> keyboardCommands() {
  // X calls (a keymap compiled and loaded, when US must be added) run on a lane of their own,
  // one at a time over one connection, never on the window thread.
  auto layouts = std::make_shared<keyboard::UsLayoutSwitch>();
  return {{"keyboard_to_english", Family::Lane,
           [layouts](const Args&, CommandContext&) -> Json {
             // Arguments are not read; the switch happens after the answer, as the server gets to it.
             if (keyboard::isWaylandSession([](const char* n) { return std::getenv(n); }) || !layouts->lockUs())
               throw CommandError("LoadKeyboardLayoutW failed");
             return true;
           },
           kKeyboardLane}};
}

}  // namespace zoziz
