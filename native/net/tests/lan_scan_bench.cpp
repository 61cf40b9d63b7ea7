// A scan of two /24 networks with two ports, inside a network namespace this benchmark makes
// for itself (it refuses to scan anywhere else): wall time, peak threads and descriptors.
// "refusing": every address of both networks is local and refuses at once; "silent": the
// second network swallows connection attempts, so each batch waits for its time-outs.
#include <sched.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "net/lan_scan.h"
#include "net/tests/netns_guard.h"

namespace {

int countThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

int countFds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

bool enterPrivateNamespace() {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Without root: a user namespace of our own grants the rights inside it.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  return std::system(
             "ip link set lo up && ip addr add 10.77.0.1/24 dev lo && "
             ""
             "ip route add local 192.168.77.0/24 dev lo table local && "
             "ip route add default dev lo src 10.77.0.1") == 0 &&
         zoziz::testing::insidePrivateNamespace();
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
}

}  // namespace

int main(int argc, char** argv) {
  if (!enterPrivateNamespace()) {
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
