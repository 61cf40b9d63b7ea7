#pragma once
// A raw TCP printer on loopback for the tests: serves every connection on its own thread and
// records every chunk it receives with its arrival time. It can greet with status bytes, read slowly,
// or hang up after a number of bytes, like real printers do.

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

#include "tcp_listener.h"

namespace zoziz::testing {

class RawSink {
 public:
  using Clock = std::chrono::steady_clock;
  struct Chunk {
    Clock::time_point at;
    std::size_t connection;
    std::vector<std::uint8_t> bytes;
  };
  struct Options {
    std::vector<std::uint8_t> greeting;        // sent right after accepting
    std::chrono::milliseconds readDelay{0};    // before the first read of each connection
    std::size_t closeAfter = SIZE_MAX;         // hang up once this many bytes arrived
    int receiveBuffer = 0;                     // SO_RCVBUF of the listener, 0 = default
  };

  RawSink() : RawSink(Options{}) {}
  explicit RawSink(Options o) : opt_(std::move(o)), listener_(0, "127.0.0.1", 8) {
    if (opt_.receiveBuffer) ::setsockopt(listener_.fd, SOL_SOCKET, SO_RCVBUF, &opt_.receiveBuffer, sizeof(int));
    thread_ = std::thread([this] { serve(); });
  }
  ~RawSink() {
    listener_.close();
    thread_.join();
    for (auto& t : handlers_) t.join();
  }

  std::uint16_t port() const { return listener_.port; }

  std::vector<Chunk> chunks() {
    std::lock_guard lk(mu_);
    return chunks_;
  }
  // Every byte of one connection, in order.
  std::vector<std::uint8_t> received(std::size_t connection = 0) {
    std::vector<std::uint8_t> all;
    for (auto& c : chunks())
      if (c.connection == connection) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
  }
  std::size_t connections() const { return connections_; }
  // Connections that ended in an orderly close (EOF) rather than a reset.
  std::size_t cleanEnds() const { return cleanEnds_; }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::size_t id = connections_++;
      handlers_.emplace_back([this, c, id] { handle(c, id); });
    }
  }

  void handle(int c, std::size_t id) {
    {
      if (!opt_.greeting.empty()) ::send(c, opt_.greeting.data(), opt_.greeting.size(), MSG_NOSIGNAL);
      if (opt_.readDelay.count()) std::this_thread::sleep_for(opt_.readDelay);
      std::size_t total = 0;
      std::uint8_t buf[65536];
      for (;;) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n == 0) ++cleanEnds_;
        if (n <= 0) break;
        {
          std::lock_guard lk(mu_);
          chunks_.push_back({Clock::now(), id, std::vector<std::uint8_t>(buf, buf + n)});
        }
        total += static_cast<std::size_t>(n);
        if (total >= opt_.closeAfter) break;
      }
      ::close(c);
    }
  }

  Options opt_;
  TcpListener listener_;
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> cleanEnds_{0};
  std::mutex mu_;
  std::vector<Chunk> chunks_;
  std::thread thread_;
  std::vector<std::thread> handlers_;
};

}  // namespace zoziz::testing
