#pragma once
// The platform side of the layout switch: X11 XKB.
#include <functional>

namespace zoziz::keyboard {

// A Wayland session: X11 calls would reach only the compatibility server, not the compositor
// that owns the layout.
bool isWaylandSession(const std::function<const char*(const char*)>& getenv);

// Opens the display named by DISPLAY, finds the group of the "us" layout and asks the server to
// lock it. Like a posted message it does not wait for the switch: the request is flushed and
// the connection closed. False when there is no display, no XKB or no "us" layout.
bool lockUsGroup();

}  // namespace zoziz::keyboard
