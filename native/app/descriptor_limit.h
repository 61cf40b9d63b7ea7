#pragma once
// The process may hold as many open descriptors as its hard limit allows. The soft limit most
// sessions start with (1024) is a relic of select(); the register polls, and a LAN scan alone
// keeps a batch of 256 connects open at once, so a few scans beside the engine's own sockets and
// files would otherwise fail with "Too many open files".

#include <sys/resource.h>

namespace zoziz {

// The soft limit raised to the hard one; what it was is left where the call fails.
// Returns the soft limit in force afterwards.
rlim_t raiseDescriptorLimit();

}  // namespace zoziz
