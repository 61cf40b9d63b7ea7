#pragma once
// The UDP link to one label scale: one socket per session, stop-and-wait exchanges with retries,
// the opening with protocol detection, and the closing frame. Every failure is thrown as a
// CommandError carrying the text the page gets.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <netinet/in.h>

#include "core/command.h"
#include "core/unique_fd.h"
#include "scales/scale_types.h"

namespace zoziz::scales {

struct LinkTiming {
  // Blocks until the socket has a datagram to read (true) or the reply window closes at
  // `deadline` (false). Empty: poll(2) on the real clock; tests put in one that follows the scale.
  using ReplyWait = std::function<bool(int fd, std::chrono::steady_clock::time_point deadline)>;

  unsigned tries = 6;
  std::chrono::milliseconds window{800};  // wait for a reply after each send
  std::uint16_t port = 5001;
  ReplyWait awaitReply = {};
};

class ScaleLink {
 public:
  // Trims and resolves the host (first IPv4 address), binds a socket to 0.0.0.0:0.
  ScaleLink(const std::string& host, LinkTiming timing = {});
  ~ScaleLink();
  ScaleLink(const ScaleLink&) = delete;
  ScaleLink& operator=(const ScaleLink&) = delete;

  // Sends the frame and returns the first non-empty datagram from the scale's address;
  // "timeout" after all tries.
  Bytes exchange(const Bytes& frame);
  // An exchange whose reply must start with 0x02.
  void sendExpectAck(const Bytes& frame);
  // Tagged opening, falling back to the plain one after "timeout" or "nak".
  ProtocolKind handshake(std::uint32_t password, const ScaleClock& now);
  // Closing frame; its outcome does not matter.
  void close(std::uint32_t password) noexcept;

  const sockaddr_in& scaleAddress() const { return scale_; }

 private:
  void drain();
  bool awaitReply(std::chrono::steady_clock::time_point deadline);
  LinkTiming timing_;
  sockaddr_in scale_{};
  UniqueFd fd_;
};

}  // namespace zoziz::scales
