#pragma once
// The updater's downloads over Qt Network (the one HTTP stack of the register): a network
// manager on a thread of its own, so a download never waits on the window thread and the
// caller (a worker) simply blocks on the answer. TLS with the system's trust store; redirects
// are followed here, each hop checked against the address rules of url.h.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zoziz::updater {

using Bytes = std::vector<std::uint8_t>;

// Fetches a whole document of at most `maxBytes`; throws UpdateError. The seam the updater is
// built on.
using Fetcher = std::function<Bytes(const std::string& url, std::size_t maxBytes)>;

struct FetchPolicy {
  std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);  // no byte moved for this long
  std::chrono::milliseconds deadline = std::chrono::minutes(30);         // one whole download, redirects included
  int maxRedirects = 5;
  bool loopbackHttp = false;  // plain http to 127.0.0.0/8 and ::1: only the tests' own peers
};

class NetworkFetcher {
 public:
  explicit NetworkFetcher(FetchPolicy policy = {});
  ~NetworkFetcher();
  NetworkFetcher(const NetworkFetcher&) = delete;
  NetworkFetcher& operator=(const NetworkFetcher&) = delete;

  // Blocks until the document is fetched or refused; never call it on the fetcher's own thread.
  Bytes get(const std::string& url, std::size_t maxBytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A Fetcher over one shared NetworkFetcher.
Fetcher networkFetcher(FetchPolicy policy = {});

}  // namespace zoziz::updater
