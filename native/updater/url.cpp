#include "updater/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace zoziz::updater {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool hostChars(std::string_view h) {
  return !h.empty() && std::all_of(h.begin(), h.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
  Url u;
  u.text = std::string(text);
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  u.scheme = lower(text.substr(0, sep));
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::size_t pathAt = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathAt);
  u.target = pathAt == std::string_view::npos ? "/" : std::string(rest.substr(pathAt));
  if (u.target[0] == '?') u.target.insert(0, "/");
  if (u.target.find_first_of(" \r\n\t") != std::string::npos) return std::nullopt;
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority, port;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &a6) != 1) return std::nullopt;
    u.host = lower(host);
  } else {
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    u.host = lower(host);
    if (!hostChars(u.host)) return std::nullopt;
  }
  u.port = u.scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    unsigned p = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || end != port.data() + port.size() || p == 0 || p > 65535) return std::nullopt;
    u.port = static_cast<std::uint16_t>(p);
  }
  return u;
}

bool isLoopbackLiteral(std::string_view host) {
  std::string h(host);
  in_addr a4{};
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  return inet_pton(AF_INET6, h.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

Result<> checkUpdateUrl(const Url& url, bool loopbackHttp) {
  if (url.scheme == "https" || (loopbackHttp && isLoopbackLiteral(url.host))) return {};
  return Refusal{"update address must use https: " + url.text};
}

std::optional<Url> resolveLocation(const Url& base, std::string_view location) {
  if (location.find("://") != std::string_view::npos) return parseUrl(location);
  location = location.substr(0, location.find('#'));
  if (location.empty() || location[0] != '/' || location.substr(0, 2) == "//") return std::nullopt;
  Url u = base;
  u.target = std::string(location);
  if (u.target.find_first_of(" \r\n\t") != std::string::npos) return std::nullopt;
  bool ipv6 = base.host.find(':') != std::string::npos;
  u.text =
      base.scheme + "://" + (ipv6 ? "[" + base.host + "]" : base.host) + ":" + std::to_string(base.port) + u.target;
  return u;
}

}  // namespace zoziz::updater
