// The real scan, run only inside a network namespace the test command creates (loopback only,
// with 10.77.0.1/24 on it; see CMakeLists.txt). The suite "Networked" expects that setup, the
// suite "Offline" a namespace with nothing but loopback up.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/lanes.h"
#include "net/commands.h"
#include "net/lan_scan.h"
#include "net/tests/netns_guard.h"
#include "net/tests/process_counts.h"
#include "net/tests/tcp_listener.h"

namespace zoziz::net {
namespace {

using Clock = std::chrono::steady_clock;

// A listener on one address of the namespace.
struct Listener : zoziz::testing::TcpListener {
  Listener(const char* address, std::uint16_t port) : TcpListener(port, address) {
    if (!ok) ADD_FAILURE() << "cannot listen on " << address << ":" << port;
  }
};

class Networked : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zoziz::testing::insidePrivateNamespace()) GTEST_FAIL() << "refusing to scan outside a private namespace";
  }
};

TEST_F(Networked, OwnAddressComesFromTheRoute) {
  EXPECT_EQ(ownAddress(ScanSettings{}.routeProbe), (10u << 24) | (77u << 16) | 1u);
}

TEST_F(Networked, FindsListenersInNumericOrderWithoutTheOwnAddress) {
  Listener a("10.77.0.20", 8080), b("10.77.0.20", 8090), c("10.77.0.3", 8080), own("10.77.0.1", 8080),
      hinted("192.168.77.40", 8090);
  std::atomic<int> probes{0};
  ScanSettings s;
  s.onAttempt = [&](const Endpoint&) { ++probes; };
  auto found = scanLanHosts({8080, 8090, 8080}, {" 192.168.77.9", "10.77.0.200", "not an address"}, s);
  EXPECT_EQ(found,
            (std::vector<std::string>{"10.77.0.3:8080", "10.77.0.20:8080", "10.77.0.20:8090", "192.168.77.40:8090"}));
  EXPECT_EQ(probes.load(), 253 * 2 + 254 * 2);  // the repeated port once
}

TEST_F(Networked, EmptyPortsScanNothing) {
  Listener a("10.77.0.20", 8080);
  EXPECT_TRUE(scanLanHosts({}, {"10.77.0.20"}).empty());
}

// 172.16.77.0/24 is routed to loopback, where nothing answers for it: every attempt there waits
// for its time-out, four batches of them in all beside the own network's.
TEST_F(Networked, SilentHostsTimeOutOnFewThreadsAndTheRestAreFound) {
  Listener a("10.77.0.20", 8080), b("10.77.0.3", 8090);
  std::atomic<bool> scanning{true};
  std::atomic<int> mostThreads{0};
  std::thread sampler([&] {
    while (scanning) {
      mostThreads = std::max(mostThreads.load(), zoziz::testing::countThreads());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto found = scanLanHosts({8080, 8090}, {"172.16.77.9"});
  scanning = false;
  sampler.join();
  EXPECT_EQ(found, (std::vector<std::string>{"10.77.0.3:8090", "10.77.0.20:8080"}));
  EXPECT_LE(mostThreads.load(), 16) << "the attempts of a batch are watched by the scanning thread alone";
}

TEST_F(Networked, ThroughTheCommand) {
  Listener a("10.77.0.20", 9100);
  Lanes lanes{2};
  CommandContext ctx{lanes, [](int) {}};
  auto cmd = netCommands().at(0);
  EXPECT_EQ(cmd.run(Args("scan_lan", Json::parse(R"({"ports":[9100],"hints":[]})")), ctx),
            Json::parse(R"(["10.77.0.20:9100"])"));
  try {
    cmd.run(Args("scan_lan", Json::parse(R"({"ports":[70000],"hints":[]})")), ctx);
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "invalid args `ports` for command `scan_lan`: invalid value: integer `70000`, expected u16");
  }
}

// Out of descriptors, the scan cannot make its attempts (those to the silent network stay open
// until their time-out): the command fails with the reason and answers no part of a list.
TEST_F(Networked, ScanWithoutDescriptorsFailsWithTheReason) {
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  int highest = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(e.path().filename().string()));
  Lanes lanes{1};
  CommandContext ctx{lanes, [](int) {}};
  auto cmd = netCommands().at(0);
  rlimit few = was;
  few.rlim_cur = static_cast<rlim_t>(highest + 4);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  std::string error;
  try {
    cmd.run(Args("scan_lan", Json::parse(R"({"ports":[8080],"hints":["172.16.77.9"]})")), ctx);
  } catch (const CommandError& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_NOFILE, &was);
  EXPECT_EQ(error, "scan_lan: Too many open files");
}

class Offline : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zoziz::testing::insidePrivateNamespace()) GTEST_FAIL() << "refusing to scan outside a private namespace";
  }
};

TEST_F(Offline, NoNetworkGivesAnEmptyListAtOnce) {
  EXPECT_EQ(ownAddress(ScanSettings{}.routeProbe), std::nullopt);
  auto t0 = Clock::now();
  EXPECT_TRUE(scanLanHosts({8080, 8090}, {"203.0.113.7"}).empty());
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));
}

TEST_F(Offline, UnreachableNetworksFindNothing) {
  std::atomic<int> attempts{0};
  ScanSettings s;
  s.onAttempt = [&](const Endpoint&) { ++attempts; };
  EXPECT_TRUE(scanLanHosts({8080}, {"10.1.2.3", "192.168.5.6"}, s).empty());
  EXPECT_EQ(attempts.load(), 2 * 254);
}

}  // namespace
}  // namespace zoziz::net
