#pragma once
// The platform side of the layout switch: X11 XKB.
#include <functional>
#include <string>

struct _XDisplay;  // NOLINT(bugprone-reserved-identifier): Xlib's own name for Display

namespace zoziz::keyboard {

// A Wayland session: X11 calls would reach only the compatibility server, not the compositor
// that owns the layout.
bool isWaylandSession(const std::function<const char*(const char*)>& getenv);

// One connection to the display named by DISPLAY, opened at the first switch and kept (opened
// again when DISPLAY names another). Not thread-safe: the caller runs every switch on one
// thread of its own, away from the window thread.
class UsLayoutSwitch {
 public:
  UsLayoutSwitch() = default;
  ~UsLayoutSwitch();
  UsLayoutSwitch(const UsLayoutSwitch&) = delete;
  UsLayoutSwitch& operator=(const UsLayoutSwitch&) = delete;

  // Finds the group of the "us" layout, adding US to the configured groups when it is missing
  // (the others stay as they are), and asks the server to lock it. Like a posted message it
  // does not wait for the switch: the request is flushed. False when there is no display, no
  // XKB, or no free group for US.
  bool lockUs();

 private:
  bool connect();

  _XDisplay* dpy_ = nullptr;
  std::string displayName_;
};

}  // namespace zoziz::keyboard
