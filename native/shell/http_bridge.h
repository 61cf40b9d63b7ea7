#pragma once
// The HTTP bridge: the page's requests to the server and the payment terminals, through Qt
// Network (HTTP/1.1, TLS with the system's trust store, compression, cookies kept in memory). A
// request is made in steps, each a command: fetch (register, answers a request id), fetch_send
// (answers the head), fetch_read_body (answers a piece of the body and a flag byte; flag 1 ends
// it), fetch_cancel(_body). URLs, headers and bodies are never logged.
//
// A peer on the shop's network is outside input, and Qt's HTTP client of this platform reads an
// answer's head on its manager's one network thread, a byte at a time, showing nothing before all
// of it has come and heeding no abort while more keeps coming. So every request in flight has a
// lane of its own (a thread with its own network manager), and a peer that floods one request
// with a head holds that lane and nothing else; a lane whose request ended before its head is
// never used again. Cookies live in one jar every lane shares.
//
// A body is read from the socket only as the page takes it: Qt holds the socket back once a
// little of the body waits unread. Its HTTP/2 does not (it takes in whatever the server sends),
// so no request offers HTTP/2.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/dispatcher.h"

namespace zoziz {

namespace httpbridge {
class HttpHub;
}

class HttpBridge {
 public:
  HttpBridge();
  ~HttpBridge();

  void registerWith(Dispatcher& dispatcher);
  // Stops every lane; a lane a peer still holds is left to end with the process.
  void shutdown();

 private:
  std::shared_ptr<httpbridge::HttpHub> hub_;
  std::atomic<std::uint32_t> nextRid_{1};
};

}  // namespace zoziz
