// The pure parts of the scan: which hints count, which networks and probes come of them.
// Nothing here touches the network.
#include "net/lan_scan.h"
#include "core/command.h"
#include "net/resolve.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace zoziz::net {
namespace {

constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(ParseIpv4, StrictDottedQuads) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> address;
  };
  for (const auto& c : std::vector<Case>{
           {"10.0.0.7", ip(10, 0, 0, 7)},
           {"  10.0.0.7\t", ip(10, 0, 0, 7)},
           {"255.255.255.255", ip(255, 255, 255, 255)},
           {"0.0.0.0", 0u},
           {"10.0.0.07", std::nullopt},
           {"10.0.0", std::nullopt},
           {"10.0.0.7.", std::nullopt},
           {"10.0.0.256", std::nullopt},
           {"10.0.0.1000", std::nullopt},
           {"10..0.7", std::nullopt},
           {"fe80::1", std::nullopt},
           {"+1.2.3.4", std::nullopt},
           {"1.2.3.4 5", std::nullopt},
           {"", std::nullopt},
       })
    EXPECT_EQ(parseIpv4(c.text), c.address) << c.text;
}

TEST(IsPrivate, TheFourRanges) {
  EXPECT_TRUE(isPrivate(ip(10, 1, 2, 3)));
  EXPECT_TRUE(isPrivate(ip(172, 16, 0, 1)));
  EXPECT_TRUE(isPrivate(ip(172, 31, 255, 1)));
  EXPECT_FALSE(isPrivate(ip(172, 32, 0, 1)));
  EXPECT_FALSE(isPrivate(ip(172, 15, 0, 1)));
  EXPECT_TRUE(isPrivate(ip(192, 168, 1, 1)));
  EXPECT_TRUE(isPrivate(ip(169, 254, 10, 3)));
  EXPECT_FALSE(isPrivate(ip(203, 0, 113, 7)));
  EXPECT_FALSE(isPrivate(ip(127, 0, 0, 1)));
  EXPECT_FALSE(isPrivate(ip(224, 0, 0, 251)));
}

// Networks of a probe list, in sweep order.
std::vector<std::uint32_t> networksOf(const std::vector<Endpoint>& probes) {
  std::vector<std::uint32_t> nets;
  for (auto& p : probes)
    if (nets.empty() || nets.back() != p.address >> 8) nets.push_back(p.address >> 8);
  return nets;
}

TEST(BuildProbeList, OwnNetworkWithoutTheOwnAddress) {
  auto probes = buildProbeList(ip(192, 168, 1, 5), {}, {8080, 8090});
  ASSERT_EQ(probes.size(), 506u);
  EXPECT_EQ(probes.front(), (Endpoint{ip(192, 168, 1, 1), 8080}));
  EXPECT_EQ(probes[1], (Endpoint{ip(192, 168, 1, 1), 8090}));
  EXPECT_EQ(probes.back(), (Endpoint{ip(192, 168, 1, 254), 8090}));
  for (auto& p : probes) EXPECT_NE(p.address, ip(192, 168, 1, 5));
}

TEST(BuildProbeList, HintsAddTheirNetworksOnce) {
  struct Case {
    std::optional<std::uint32_t> own;
    std::vector<std::string> hints;
    std::vector<std::uint32_t> networks;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, {" 10.0.0.7 "}, {ip(10, 0, 0, 0) >> 8}},
           {std::nullopt, {"10.0.0.07", "10.0.0", "203.0.113.7", "172.32.0.1", "fe80::1", "127.0.0.1"}, {}},
           {std::nullopt, {"169.254.10.3"}, {ip(169, 254, 10, 0) >> 8}},
           {ip(10, 1, 2, 3), {"192.168.0.40"}, {ip(10, 1, 2, 0) >> 8, ip(192, 168, 0, 0) >> 8}},
           {ip(192, 168, 0, 9), {"192.168.0.40", "10.1.2.3"}, {ip(10, 1, 2, 0) >> 8, ip(192, 168, 0, 0) >> 8}},
           {ip(203, 0, 113, 9), {}, {}},  // a public own address sweeps nothing
       })
    EXPECT_EQ(networksOf(buildProbeList(c.own, c.hints, {80})), c.networks);
}

TEST(BuildProbeList, HintedHostsAreProbedLikeTheRestAndRepeatedPortsOnce) {
  auto probes = buildProbeList(ip(10, 0, 0, 1), {"10.0.0.2"}, {80, 81, 80});
  EXPECT_EQ(probes.size(), 253u * 2);
  EXPECT_EQ(probes[0], (Endpoint{ip(10, 0, 0, 2), 80}));
  EXPECT_EQ(probes[1], (Endpoint{ip(10, 0, 0, 2), 81}));
  EXPECT_TRUE(buildProbeList(ip(10, 0, 0, 1), {}, {}).empty());
}

// A scan's work is bounded before anything is built: many ports, or many networks times ports.
TEST(BuildProbeList, OverLargeScansAreRefused) {
  std::vector<std::uint16_t> many(2'000'000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint16_t>(i % 64);
  EXPECT_EQ(distinctPorts(many).size(), 64u);  // repeats cost nothing
  many.push_back(64);
  EXPECT_THROW(distinctPorts(many), ScanTooLarge);
  try {
    buildProbeList(
        std::nullopt, {"10.0.0.1", "10.0.1.1", "10.0.2.1"},
        std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
    ADD_FAILURE() << "no refusal";
  } catch (const ScanTooLarge& e) {
    EXPECT_STREQ(e.what(), "scan_lan: 3 networks with 22 ports are more than 16384 connection attempts");
  }
  EXPECT_EQ(buildProbeList(std::nullopt, {"10.0.0.1"}, std::vector<std::uint16_t>(64, 1)).size(), 254u);
  std::vector<std::uint16_t> sixtyFour(64);
  for (int i = 0; i < 64; ++i) sixtyFour[i] = static_cast<std::uint16_t>(i + 1);
  EXPECT_EQ(buildProbeList(std::nullopt, {"10.0.0.1"}, sixtyFour).size(), 254u * 64);
}

// The look-up every device module shares: literals need no network, and an IPv6-only answer
// is refused by the IPv4 devices with their text.
TEST(Resolve, LiteralsAndTheIpv4Refusal) {
  auto v4 = netio::resolveIpv4("127.0.0.1", " 127.0.0.1", 5001, SOCK_DGRAM);
  EXPECT_EQ(ntohl(v4.sin_addr.s_addr), ip(127, 0, 0, 1));
  EXPECT_EQ(ntohs(v4.sin_port), 5001);
  try {
    netio::resolveIpv4("::1", "::1 ", 5001, SOCK_STREAM);
    ADD_FAILURE() << "no refusal";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "::1 : нет IPv4-адреса");
  }
  auto both = netio::resolveHost("::1", 9100, SOCK_STREAM);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].family(), AF_INET6);
  EXPECT_THROW(netio::resolveHost("", 9100, SOCK_STREAM), netio::ResolveError);
}

TEST(Endpoints, OrderIsNumericNotTextual) {
  std::vector<Endpoint> e = {{ip(192, 168, 1, 10), 8080}, {ip(192, 168, 1, 2), 8090}, {ip(192, 168, 1, 2), 8080}};
  std::sort(e.begin(), e.end());
  std::vector<std::string> text;
  for (auto& x : e) text.push_back(formatEndpoint(x));
  EXPECT_EQ(text, (std::vector<std::string>{"192.168.1.2:8080", "192.168.1.2:8090", "192.168.1.10:8080"}));
}

}  // namespace
}  // namespace zoziz::net
