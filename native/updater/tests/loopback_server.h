#pragma once
// An HTTP/1.1 peer on 127.0.0.1 serving fixed answers by path, counting requests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zoziz::updater::testing {

struct Reply {
  int status = 200;
  std::string body{};
  bool chunked = false;                          // send the body in chunks, without a length
  bool untilClose = false;                       // no length at all: the body ends with the connection
  std::optional<std::uint64_t> claimedLength{};  // a Content-Length other than the body's
  std::string location{};
  bool stall = false;                    // the head, then nothing until the client hangs up
  std::chrono::milliseconds trickle{0};  // the body one byte at a time, this far apart
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();

  void serve(const std::string& path, Reply reply);
  std::string url(const std::string& path) const;
  int hits(const std::string& path) const;

 private:
  void loop();
  void answer(int fd);

  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, int> hits_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace zoziz::updater::testing
