#include "keyboard_x11.h"

#include <cstdio>  // XKBrules.h needs FILE

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBrules.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "keyboard_layouts.h"

namespace zoziz::keyboard {

bool isWaylandSession(const std::function<const char*(const char*)>& getenv) {
  const char* wayland = getenv("WAYLAND_DISPLAY");
  const char* session = getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0);
}

bool lockUsGroup() {
  int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
  Display* dpy = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
  if (!dpy) return false;

  XkbRF_VarDefsRec names{};
  char* rules = nullptr;
  bool locked = false;
  if (XkbRF_GetNamesProp(dpy, &rules, &names)) {
    auto group = usGroup(names.layout ? names.layout : "", names.variant ? names.variant : "");
    if (group) locked = XkbLockGroup(dpy, XkbUseCoreKbd, *group);
  }
  std::free(rules);
  std::free(names.model);
  std::free(names.layout);
  std::free(names.variant);
  std::free(names.options);
  XCloseDisplay(dpy);  // flushes the lock request
  return locked;
}

}  // namespace zoziz::keyboard
