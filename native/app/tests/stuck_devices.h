#pragma once
// Devices that stop taking bytes, for the tests and benchmarks of calls beside them: a network
// printer that stops reading and a serial port nobody reads, with the call that gets stuck on
// each and how to let it go; and a counter of the answers calls got.
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "core/command.h"
#include "printing/tests/raw_sink.h"

namespace zoziz::testing {

// Counts answers and lets a test wait for a number of them.
struct Answers {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t count = 0;
  std::optional<std::string> lastError;

  Reply reply() {
    return {[this](Json) { add({}); }, [this](std::string e) { add(std::move(e)); }};
  }
  void add(std::optional<std::string> error) {
    std::lock_guard lk(mu);
    ++count;
    if (error) lastError = std::move(error);
    cv.notify_all();
  }
  bool waitFor(std::size_t n, std::chrono::seconds limit) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, limit, [&] { return count >= n; });
  }
};

// A device that stops taking bytes: the call that gets stuck on it, and how to let it go.
struct StuckDevice {
  virtual ~StuckDevice() = default;
  virtual std::string command() const = 0;
  virtual Json args() const = 0;
  virtual void release() = 0;
};

// A network printer that reads one byte and then nothing more.
struct StalledPrinter : StuckDevice {
  std::optional<RawSink> sink{std::in_place, RawSink::Options{.receiveBuffer = 4096, .stallAfter = 1}};
  std::string command() const override { return "print_raw"; }
  Json args() const override {
    return {{"target", {{"kind", "network"}, {"host", "127.0.0.1"}, {"port", sink->port()}}},
            {"data", Bytes(64 * 1024, 0x55)}};
  }
  void release() override { sink.reset(); }  // the printer hangs up: the jobs fail at once
};

// A serial port whose other end nobody reads.
struct UnreadPort : StuckDevice {
  int master = -1, slave = -1;
  std::string name;
  UnreadPort() {
    char path[64];
    if (::openpty(&master, &slave, path, nullptr, nullptr) == 0) name = path;
  }
  ~UnreadPort() override { release(); }
  std::string command() const override { return "serial_write"; }
  Json args() const override { return {{"port", name}, {"baud", 9600}, {"data", Bytes(64 * 1024, 0x55)}}; }
  void release() override {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
    master = slave = -1;
  }
};

}  // namespace zoziz::testing
