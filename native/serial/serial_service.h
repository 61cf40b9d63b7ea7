#pragma once
// The one serial port the register keeps open between writes (customer display frames are
// small and many), with one reopen-and-retry when a write fails.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/unique_fd.h"

namespace zoziz::serial {

inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

class SerialService {
 public:
  // The names of the ports present, for the error text of a failed open; may throw.
  using ListNames = std::function<std::vector<std::string>()>;

  explicit SerialService(ListNames listNames, std::string deviceDir = "/dev");

  // Writes and flushes `data`; throws CommandError with the answer's text. An unexpected
  // failure while the port is held marks the service damaged and is rethrown.
  void write(const std::string& name, std::uint32_t baud, std::span<const std::uint8_t> data);
  // Closes the held port, if any.
  void close();

  // For tests and diagnostics: how many times a port was opened, and what is held.
  unsigned opens() const { return opens_; }
  std::optional<std::string> heldPort() const;

 private:
  struct Slot {
    std::string name;
    std::uint32_t baud;
    UniqueFd fd;
  };
  template <class F>
  void guarded(F&& body);
  UniqueFd open(const std::string& name, std::uint32_t baud);

  ListNames listNames_;
  std::string deviceDir_;
  mutable std::mutex mu_;
  // A close waiting for the port goes before the writes not yet started: a plain mutex lets the
  // lane's next write win again and again, so the close would wait for the whole queue.
  std::mutex gateMu_;
  std::condition_variable gateCv_;
  unsigned closesWaiting_ = 0;
  std::optional<Slot> slot_;
  bool poisoned_ = false;
  unsigned opens_ = 0;
};

// The process-wide service of the serial commands.
SerialService& processSerialService();

}  // namespace zoziz::serial
