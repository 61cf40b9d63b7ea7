#include <cstdlib>

#include "commands.h"
#include "keyboard_x11.h"

namespace zoziz {

std::vector<Command> keyboardCommands() {
  return {{"keyboard_to_english", Family::WindowThread, [](const Args&, CommandContext&) -> Json {
             // Arguments are not read; the switch happens after the answer, as the server gets to it.
             if (keyboard::isWaylandSession([](const char* n) { return std::getenv(n); }) ||
                 !keyboard::lockUsGroup())
               throw CommandError("LoadKeyboardLayoutW failed");
             return true;
           }}};
}

}  // namespace zoziz
