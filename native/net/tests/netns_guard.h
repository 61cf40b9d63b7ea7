#pragma once
// The scan tests and benchmark may only ever run inside a network namespace of their own:
// one whose only interface is loopback. Anything else is a real network and is refused.

#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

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

// Moves this process into a network namespace of its own (a user namespace too where it lacks
// the rights) and runs `setup` there (the `ip` commands that make its network); true when that
// worked and the namespace holds nothing but loopback.
inline bool enterPrivateNamespace(const char* setup) {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Without root: a user namespace of our own grants the rights inside it.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  return std::system(setup) == 0 && insidePrivateNamespace();
}

}  // namespace zoziz::testing
