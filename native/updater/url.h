#pragma once
// Addresses the updater may fetch from: https anywhere; plain http only on a loopback address,
// and only where the tests allow it for their own peers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zoziz::updater {

struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // without brackets for IPv6
  std::uint16_t port = 0;
  std::string target;  // path and query, never empty
  std::string text;    // the address as given, for messages
};

// Absolute http(s) addresses only; user info and fragments are refused or dropped.
std::optional<Url> parseUrl(std::string_view text);

bool isLoopbackLiteral(std::string_view host);

// Whether the updater may fetch `url`, with the message refusing it when not.
Result<> checkUpdateUrl(const Url& url, bool loopbackHttp);

// A redirect's Location: an absolute address or an absolute path on the same origin; a
// "#fragment" is dropped.
std::optional<Url> resolveLocation(const Url& base, std::string_view location);

}  // namespace zoziz::updater
