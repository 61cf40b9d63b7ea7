#pragma once
// A raw TCP printer on loopback for the tests: serves every connection on its own thread and
// records every chunk it receives with its arrival time. It can greet with status bytes, read slowly,
// or hang up after a number of bytes, like real printers do; or stop reading, or keep its side open
// after the job, like stuck ones do (until the sink is destroyed).
// When it accepts a connection it notes how many bytes every earlier one had received by then,
// counting what still waits in the kernel unread: the handlers read on their own threads, so the
// order of recorded chunks across connections says nothing about the order the sender sent them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "net/tests/tcp_listener.h"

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
    std::vector<std::uint8_t> greeting{};    // sent right after accepting
    std::chrono::milliseconds readDelay{0};  // before the first read of each connection
    std::size_t closeAfter = SIZE_MAX;       // hang up once this many bytes arrived
    int receiveBuffer = 0;                   // SO_RCVBUF of the listener, 0 = default
    std::size_t stallAfter = SIZE_MAX;       // stop reading once this many bytes arrived
    bool holdOpen = false;                   // after the sender's close, keep this side open
  };

  RawSink() : RawSink(Options{}) {}
  explicit RawSink(Options o) : opt_(std::move(o)), listener_(0, "127.0.0.1", 8) {
    if (opt_.receiveBuffer) ::setsockopt(listener_.fd, SOL_SOCKET, SO_RCVBUF, &opt_.receiveBuffer, sizeof(int));
    thread_ = std::thread([this] { serve(); });
  }
  ~RawSink() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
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
  // For each connection before `connection`, the bytes it had received when `connection` was
  // accepted.
  std::vector<std::size_t> heldAtAccept(std::size_t connection) {
    std::lock_guard lk(mu_);
    return heldAtAccept_.at(connection);
  }
  // Connections that ended in an orderly close (EOF) rather than a reset.
  std::size_t cleanEnds() const { return cleanEnds_; }
  // Waits (at most 10 s, far beyond any test's need) until `n` connections have stopped reading
  // (the sender closed, or the sink hung up): a job's answer does not wait for the printer to
  // read everything.
  bool waitEnded(std::size_t n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return ended_ >= n; });
  }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      {
        std::lock_guard lk(mu_);
        std::vector<std::size_t> held;
        for (auto& e : open_) {
          int queued = 0;
          if (e.fd >= 0) ::ioctl(e.fd, FIONREAD, &queued);
          held.push_back(e.read + static_cast<std::size_t>(queued));
        }
        heldAtAccept_.push_back(std::move(held));
        open_.push_back({c, 0});
      }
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
        if (total >= opt_.stallAfter) {
          holdUntilStopping();
          break;
        }
        // Waits outside the lock, reads and counts inside it, so a snapshot taken at an accept
        // sees every byte either counted or still queued.
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
        ssize_t n;
        int err = 0;
        {
          std::lock_guard lk(mu_);
          n = ::recv(c, buf, std::min(sizeof buf, opt_.stallAfter - total), MSG_DONTWAIT);
          if (n < 0) err = errno;
          if (n > 0) {
            chunks_.push_back({Clock::now(), id, std::vector<std::uint8_t>(buf, buf + n)});
            open_[id].read += static_cast<std::size_t>(n);
          }
        }
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)) continue;
        if (n == 0) ++cleanEnds_;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
        if (total >= opt_.closeAfter) break;
      }
      {
        std::lock_guard lk(mu_);
        ++ended_;
      }
      cv_.notify_all();
      if (opt_.holdOpen) holdUntilStopping();
      std::lock_guard lk(mu_);
      open_[id].fd = -1;
      ::close(c);
    }
  }

  void holdUntilStopping() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return stopping_; });
  }

  Options opt_;
  TcpListener listener_;
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> cleanEnds_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::size_t ended_ = 0;
  std::vector<Chunk> chunks_;
  struct Received {
    int fd;  // -1 once closed
    std::size_t read;
  };
  std::vector<Received> open_;  // by connection number
  std::vector<std::vector<std::size_t>> heldAtAccept_;
  std::thread thread_;
  std::vector<std::thread> handlers_;
};

}  // namespace zoziz::testing
