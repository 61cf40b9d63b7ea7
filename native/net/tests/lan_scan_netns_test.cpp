// The real scan, run only inside a network namespace the test command creates (loopback only,
// with 10.77.0.1/24 on it; see CMakeLists.txt). The suite "Networked" expects that setup, the
// suite "Offline" a namespace with nothing but loopback up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/lanes.h"
#include "net/commands.h"
#include "net/lan_scan.h"
#include "net/tests/netns_guard.h"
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
  s.probe = [&](const Endpoint& e) {
    ++probes;
    return probeTcp(e, std::chrono::milliseconds(1200));
  };
  auto found = scanLanHosts({8080, 8090, 8080}, {" 192.168.77.9", "10.77.0.200", "not an address"}, s);
  EXPECT_EQ(found,
            (std::vector<std::string>{"10.77.0.3:8080", "10.77.0.20:8080", "10.77.0.20:8090", "192.168.77.40:8090"}));
  EXPECT_EQ(probes.load(), 253 * 2 + 254 * 2);  // the repeated port once
}

TEST_F(Networked, EmptyPortsScanNothing) {
  Listener a("10.77.0.20", 8080);
  EXPECT_TRUE(scanLanHosts({}, {"10.77.0.20"}).empty());
}

TEST_F(Networked, ProbeThatThrowsFindsNothing) {
  Listener a("10.77.0.20", 8080);
  ScanSettings s;
  s.batch = 16;
  s.probe = [](const Endpoint& e) -> bool {
    if ((e.address & 0xFF) == 20) throw std::runtime_error("probe broke");
    return probeTcp(e, std::chrono::milliseconds(1200));
  };
  EXPECT_TRUE(scanLanHosts({8080}, {}, s).empty());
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

}  // namespace
}  // namespace zoziz::net
