#pragma once
// A small blocking HTTP/1.1 GET for the updater: TLS through OpenSSL with the system's trust
// store and host-name checks; plain http only to loopback (see url.h). It needs no event loop,
// so it runs on a worker thread of its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoziz::updater {

using Bytes = std::vector<std::uint8_t>;

// Fetches a whole document of at most `maxBytes`; throws UpdateError. The seam the updater is
// built on, so it can be exercised against peers of the tests' own.
using Fetcher = std::function<Bytes(const std::string& url, std::size_t maxBytes)>;

Bytes httpGet(const std::string& url, std::size_t maxBytes);

struct ResponseHead {
  int status = 0;
  std::optional<std::uint64_t> contentLength;
  bool chunked = false;
  std::string location;
};

// The status line and headers, up to and without the blank line; nothing when malformed.
std::optional<ResponseHead> parseResponseHead(std::string_view head);

}  // namespace zoziz::updater
