#pragma once
// Finding the machines of the register's own private /24 networks (and of hinted ones) that
// accept a TCP connection on given ports; payment terminals are found this way. The attempts of
// a batch are non-blocking connects watched in one poll loop, so a scan costs one thread however
// large its batches.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zoziz::net {

// An IPv4 address as a number, first octet most significant, and a port.
struct Endpoint {
  std::uint32_t address;
  std::uint16_t port;
  auto operator<=>(const Endpoint&) const = default;
};

// A hint: trimmed, at most 15 bytes, strict dotted quad (no leading zeros, 0..255 each).
std::optional<std::uint32_t> parseIpv4(std::string_view text);
// 10/8, 172.16/12, 192.168/16 and 169.254/16.
bool isPrivate(std::uint32_t address);
std::string formatEndpoint(const Endpoint& e);

// Bounds of one scan: a port given twice is probed once, and the connection attempts of the
// whole scan (networks x 253 or 254 hosts x ports) have a ceiling, about a minute of batches.
inline constexpr std::size_t kMaxScanPorts = 64;
inline constexpr std::size_t kMaxScanProbes = 16'384;

// A scan over more than these bounds; its text is the command's answer.
struct ScanTooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The ports in the order first given, each once; ScanTooLarge above kMaxScanPorts.
std::vector<std::uint16_t> distinctPorts(const std::vector<std::uint16_t>& ports);

// Every probe of a scan, in order: networks by their first three octets (own address first
// as a candidate, then the hints), hosts 1..254 without the own address, distinct ports in the
// order given. ScanTooLarge when the scan would make more than kMaxScanProbes attempts.
std::vector<Endpoint> buildProbeList(std::optional<std::uint32_t> own, const std::vector<std::string>& hints,
                                     const std::vector<std::uint16_t>& ports);

// The register's own address: the local end of a UDP socket connected (nothing is sent)
// towards `routeProbe`; nullopt without a usable route or for 0.0.0.0 and loopback.
std::optional<std::uint32_t> ownAddress(std::uint32_t routeProbe);

// Told of each connection attempt as it starts, on the scanning thread.
using AttemptObserver = std::function<void(const Endpoint&)>;

// One TCP connection attempt per endpoint, all started at once and watched together by the
// calling thread: each ends when accepted (and closed again at once), refused or failed, or
// after `timeout`. Which were accepted, by position. Throws std::runtime_error when a socket
// cannot be made (the process is out of descriptors): the attempt could not be made at all.
std::vector<bool> probeTcpBatch(const std::vector<Endpoint>& endpoints, std::chrono::milliseconds timeout,
                                const AttemptObserver& onAttempt = {});

struct ScanSettings {
  std::uint32_t routeProbe = (1u << 24) | (1u << 16) | (1u << 8) | 1u;  // 1.1.1.1, any public address serves
  std::size_t batch = 256;
  std::chrono::milliseconds timeout{1200};
  AttemptObserver onAttempt;
};

// The whole scan, on the calling thread alone: endpoints that answered, in numeric order,
// without duplicates. Batches run one after another, each as long as its slowest attempt.
// Throws std::runtime_error when an attempt cannot be made.
std::vector<std::string> scanLanHosts(const std::vector<std::uint16_t>& ports, const std::vector<std::string>& hints,
                                      const ScanSettings& settings = {});

}  // namespace zoziz::net
