// A stuck device holds its own lane and nothing else: while print jobs wait on a printer that
// stopped reading, or display writes on a port nobody reads, the quick commands answer as fast as
// on an idle register. Runs in a network namespace of its own (the simulated scale's port).
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "commands.h"
#include "dispatcher.h"
#include "raw_sink.h"
#include "scale_commands.h"
#include "scale_settings.h"
#include "scale_simulator.h"

namespace zoziz {
namespace {

using Clock = std::chrono::steady_clock;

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
  std::optional<testing::RawSink> sink{std::in_place, testing::RawSink::Options{.receiveBuffer = 4096, .stallAfter = 1}};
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

struct QuickCommand {
  const char* name;
  Json args;
};

class Starvation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("CUPS_SERVER", "/nonexistent/zoziz-cups.sock", 1); }

  scales::testing::ScaleSimulator scale{[] {
    scales::testing::ScaleSimulator::Options o;
    o.address = "127.0.0.60";
    return o;
  }()};
  Lanes lanes{4};
  CommandContext ctx{lanes, [](int) {}};
  WorkQueue tasks{2};  // fewer task threads than stuck calls: none of them may hold one
  Dispatcher d{[] {
                 std::vector<Command> all = printingCommands();
                 for (auto& c : serialCommands()) all.push_back(std::move(c));
                 for (auto& c : scales::scaleCommandsWith({scales::kScaleLinkPassword, {6, std::chrono::milliseconds(200), 5001}}))
                   all.push_back(std::move(c));
                 return all;
               }(),
               ctx, tasks};

  // How long one call takes to be answered (a generous 10 s at most).
  std::chrono::milliseconds timeCall(const QuickCommand& q) {
    Answers a;
    auto t0 = Clock::now();
    d.dispatch(q.name, q.args.dump(), a.reply());
    EXPECT_TRUE(a.waitFor(1, std::chrono::seconds(10))) << q.name;
    EXPECT_EQ(a.lastError, std::nullopt) << q.name;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  }
  // The best of five: scheduling noise on a loaded machine hits some tries, starvation hits all.
  std::chrono::milliseconds bestOf5(const QuickCommand& q) {
    auto best = timeCall(q);
    for (int i = 0; i < 4; ++i) best = std::min(best, timeCall(q));
    return best;
  }
};

TEST_F(Starvation, QuickCommandsAreNotHeldUpByAStuckDevice) {
  const Json now = Json::array({2026, 3, 5, 9, 7, 0});
  const std::vector<QuickCommand> quick = {
      {"serial_ports", Json::object()},
      {"list_printers", Json::object()},
      {"scale_ping", {{"host", "127.0.0.60"}, {"now", now}}},
  };

  const std::vector<std::function<std::unique_ptr<StuckDevice>()>> devices = {
      [] { return std::make_unique<StalledPrinter>(); },
      [] { return std::make_unique<UnreadPort>(); },
  };
  for (const auto& make : devices) {
    // Measured again before each device: the load of the machine changes as the test runs.
    std::vector<std::chrono::milliseconds> idle;
    for (const auto& q : quick) idle.push_back(bestOf5(q));
    auto device = make();
    Answers stuck;
    constexpr std::size_t kStuckCalls = 6;
    for (std::size_t i = 0; i < kStuckCalls; ++i) d.dispatch(device->command(), device->args().dump(), stuck.reply());
    for (std::size_t k = 0; k < quick.size(); ++k) {
      auto took = bestOf5(quick[k]);
      EXPECT_LE(took, idle[k] + std::chrono::milliseconds(50)) << quick[k].name << " beside " << device->command();
    }
    // Nothing may have got through the stuck device meanwhile.
    {
      std::lock_guard lk(stuck.mu);
      EXPECT_EQ(stuck.count, 0u) << device->command();
    }
    device->release();
    EXPECT_TRUE(stuck.waitFor(kStuckCalls, std::chrono::seconds(30))) << device->command();
  }
}

}  // namespace
}  // namespace zoziz
