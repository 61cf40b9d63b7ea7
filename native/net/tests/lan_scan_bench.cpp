// A scan of two /24 networks with two ports, inside a network namespace this benchmark makes
// for itself (it refuses to scan anywhere else): wall time, peak threads and descriptors.
// "refusing": every address of both networks is local and refuses at once; "silent": the
// second network swallows connection attempts, so each batch waits for its time-outs. Goal: at
// most 16 threads in the process during the scan, the batches and time-outs as they are.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/lan_scan.h"
#include "net/tests/netns_guard.h"
#include "net/tests/process_counts.h"

namespace {

using zoziz::testing::countFds;
using zoziz::testing::countThreads;

bool enterScanNamespace() {
  return zoziz::testing::enterPrivateNamespace(
      "ip link set lo up && ip addr add 10.77.0.1/24 dev lo && "
      "ip route add local 192.168.77.0/24 dev lo table local && "
      "ip route add default dev lo src 10.77.0.1");
}

void BM_ScanTwoNetworks(benchmark::State& state, const char* secondNetworkHint) {
  std::atomic<bool> sampling{true};
  std::atomic<int> peakThreads{0}, peakFds{0};
  std::thread sampler([&] {
    while (sampling) {
      peakThreads = std::max(peakThreads.load(), countThreads());
      peakFds = std::max(peakFds.load(), countFds());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::size_t found = 0;
  for (auto _ : state) found = zoziz::net::scanLanHosts({8080, 8090}, {secondNetworkHint}).size();
  sampling = false;
  sampler.join();
  state.counters["peak_threads"] = peakThreads.load();
  state.counters["peak_fds"] = peakFds.load();
  state.counters["found"] = static_cast<double>(found);
  state.counters["goal_threads"] = 16;
}

}  // namespace

int main(int argc, char** argv) {
  if (!enterScanNamespace()) {
    std::puts("net_bench: cannot make a private network namespace here; scan benchmark skipped");
    return 0;
  }
  benchmark::RegisterBenchmark("ScanTwoNetworks/refusing", BM_ScanTwoNetworks, "192.168.77.9")
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("ScanTwoNetworks/silent", BM_ScanTwoNetworks, "172.16.77.9")
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
