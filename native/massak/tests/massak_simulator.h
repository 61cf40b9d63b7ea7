#pragma once
// A Massa-K scale on loopback for the tests. Each connection reads the 8-byte request, then
// plays the scripted reply: segments sent with pauses between them, then either a close or
// silence until the client hangs up.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "massak/massak_frame.h"
#include "net/tests/tcp_listener.h"

namespace zoziz::testing {

class MassakSimulator {
 public:
  using Bytes = std::vector<std::uint8_t>;
  struct Script {
    std::vector<Bytes> segments;
    std::chrono::milliseconds pause{20};
    bool closeAfter = true;  // false: stay silent after the segments
  };

  // A whole reply frame around `body`, its checksum correct.
  static Bytes frame(const Bytes& body) {
    Bytes f = {0xF8, 0x55, 0xCE, std::uint8_t(body.size() & 0xFF), std::uint8_t(body.size() >> 8)};
    for (auto b : body) f.push_back(b);  // GCC 12 takes an insert after the list for an overflow
    auto crc = massak::massakCrc(body);
    f.push_back(std::uint8_t(crc & 0xFF));
    f.push_back(std::uint8_t(crc >> 8));
    return f;
  }

  // Port 0 takes a free port; ok() is false when the wanted one is taken.
  explicit MassakSimulator(Script script, std::uint16_t wantedPort = 0)
      : script_(std::move(script)), listener_(wantedPort, "127.0.0.1", 8) {
    thread_ = std::thread([this] { serve(); });
  }
  ~MassakSimulator() {
    listener_.close();
    thread_.join();
  }

  std::uint16_t port() const { return listener_.port; }
  bool ok() const { return listener_.ok; }
  std::vector<Bytes> requests() {
    std::lock_guard lk(mu_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      Bytes req(8);
      std::size_t got = 0;
      while (got < req.size()) {
        ssize_t n = ::recv(c, req.data() + got, req.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      req.resize(got);
      {
        std::lock_guard lk(mu_);
        requests_.push_back(req);
      }
      for (std::size_t i = 0; i < script_.segments.size(); ++i) {
        if (i) std::this_thread::sleep_for(script_.pause);
        ::send(c, script_.segments[i].data(), script_.segments[i].size(), MSG_NOSIGNAL);
      }
      if (!script_.closeAfter) {
        char b[64];
        while (::recv(c, b, sizeof b, 0) > 0) {
        }
      }
      ::close(c);
    }
  }

  Script script_;
  TcpListener listener_;
  std::mutex mu_;
  std::vector<Bytes> requests_;
  std::thread thread_;
};

}  // namespace zoziz::testing
