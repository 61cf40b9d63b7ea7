#include "net/resolve.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/command.h"
#include "net/socket_io.h"

namespace zoziz::netio {

std::vector<SocketAddress> resolveHost(const std::string& host, std::uint16_t port, int socktype) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) throw ResolveError(rc == EAI_SYSTEM ? errorText(errno) : gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  std::vector<SocketAddress> out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (!a->ai_addr || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress s;
    std::memcpy(&s.storage, a->ai_addr, a->ai_addrlen);
    s.length = a->ai_addrlen;
    out.push_back(s);
  }
  return out;
}

sockaddr_in resolveIpv4(const std::string& host, const std::string& shown, std::uint16_t port, int socktype) {
  std::vector<SocketAddress> all;
  try {
    all = resolveHost(host, port, socktype);
  } catch (const ResolveError& e) {
    throw CommandError(shown + ": " + e.what());
  }
  for (const auto& a : all)
    if (a.family() == AF_INET && a.length >= sizeof(sockaddr_in)) {
      sockaddr_in v4;
      std::memcpy(&v4, &a.storage, sizeof v4);
      return v4;
    }
  throw CommandError(shown + ": нет IPv4-адреса");
}

}  // namespace zoziz::netio
