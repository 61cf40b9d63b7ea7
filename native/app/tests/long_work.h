#pragma once
// Long device work for the tests and benchmarks of quick commands beside it: LAN scans of
// networks that swallow every connection attempt, each scan as large as one may be (about a
// minute and a quarter of batches), and a Massa-K scale that takes connections and never
// answers (each call waits out its time-out). Scans need a network namespace of their own.
#include <cstdlib>
#include <string>

#include "core/command.h"
#include "net/lan_scan.h"
#include "net/tests/netns_guard.h"
#include "net/tests/tcp_listener.h"

namespace zoziz::testing {

// 172.16.0.0/12 routed into loopback, where nothing takes it: every probe of a hinted network
// there waits for its time-out. Only inside a private namespace; gone again with release().
struct SilentNetworks {
  bool ok = false;
  SilentNetworks() { ok = insidePrivateNamespace() && std::system("ip route add 172.16.0.0/12 dev lo") == 0; }
  ~SilentNetworks() { release(); }
  SilentNetworks(const SilentNetworks&) = delete;
  SilentNetworks& operator=(const SilentNetworks&) = delete;
  // Connection attempts fail at once from here on: running scans end within one probe time-out.
  void release() {
    if (ok) ok = std::system("ip route del 172.16.0.0/12 dev lo") != 0;
  }

  // One scan at its size limit: as many hinted networks as one port allows.
  static Json scanArgs() {
    Json hints = Json::array();
    for (std::size_t n = 0; n < net::kMaxScanProbes / 254; ++n) hints.push_back("172.16." + std::to_string(n) + ".1");
    return {{"ports", {9100}}, {"hints", hints}};
  }
  // The connection attempts one scan has open at most (a batch): a count of open sockets above k
  // scans' worth means k + 1 are probing.
  static int probesPerScan() { return static_cast<int>(net::ScanSettings{}.batch); }
};

// A Massa-K scale that lets the register connect and send, and never replies.
struct SilentScale {
  TcpListener listener{0, "127.0.0.1", 128};  // never accepted: the kernel completes the connects
  Json args() const { return {{"host", "127.0.0.1"}, {"port", listener.port}}; }
};

}  // namespace zoziz::testing
