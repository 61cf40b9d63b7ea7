#pragma once
// Host names of printers and scales through the system resolver, with the resolver's own text
// for a failure, shared by every module that reaches a device by name or address.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zoziz::netio {

// A failed look-up; what() is the resolver's text (or the system's, for a system error).
struct ResolveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
};

// The addresses of `host` (a name, or an IPv4 or IPv6 literal) with `port`, in the resolver's
// order; may be empty. `socktype` is SOCK_STREAM or SOCK_DGRAM.
std::vector<SocketAddress> resolveHost(const std::string& host, std::uint16_t port, int socktype);

// The first IPv4 address of `host`, for the devices that speak IPv4 only. Throws CommandError
// "{shown}: {resolver text}" or "{shown}: нет IPv4-адреса", `shown` being the host as the caller gave it.
sockaddr_in resolveIpv4(const std::string& host, const std::string& shown, std::uint16_t port, int socktype);

}  // namespace zoziz::netio
