#pragma once
// The scan tests and benchmark may only ever run inside a network namespace of their own:
// one whose only interface is loopback. Anything else is a real network and is refused.

#include <net/if.h>

#include <cstring>

namespace zoziz::testing {

inline bool insidePrivateNamespace() {
  // Asked of the kernel for the current namespace (sysfs may still show the host's view).
  struct if_nameindex* all = ::if_nameindex();
  if (!all) return false;
  bool onlyLoopback = true;
  for (struct if_nameindex* i = all; i->if_index != 0; ++i)
    onlyLoopback = onlyLoopback && std::strcmp(i->if_name, "lo") == 0;
  ::if_freenameindex(all);
  return onlyLoopback;
}

}  // namespace zoziz::testing
