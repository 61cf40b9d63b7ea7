// A stuck device holds its own lane and nothing else: while print jobs wait on a printer that
// stopped reading, or display writes on a port nobody reads, the quick commands answer as fast as
// on an idle register. Runs in a network namespace of its own (the simulated scale's port).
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
#include "scale_commands.h"
#include "scale_settings.h"
#include "scale_simulator.h"
#include "stuck_devices.h"

namespace zoziz {
namespace {

using Clock = std::chrono::steady_clock;

using testing::Answers;
using testing::StalledPrinter;
using testing::StuckDevice;
using testing::UnreadPort;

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
                 for (auto& c : scales::scaleCommandsWith(
                          {scales::kScaleLinkPassword, {6, std::chrono::milliseconds(200), 5001}}))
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
    // The device's lane was still busy throughout: a serial write gives up after its two write
    // time-outs, but the calls queued behind it keep the lane for several seconds more.
    {
      std::lock_guard lk(stuck.mu);
      EXPECT_LT(stuck.count, kStuckCalls) << device->command();
    }
    device->release();
    EXPECT_TRUE(stuck.waitFor(kStuckCalls, std::chrono::seconds(30))) << device->command();
  }
}

// A close does not queue behind the writes waiting for the port: it waits for the one under way
// at most, and the port is closed before the rest run.
TEST_F(Starvation, SerialCloseDoesNotQueueBehindPendingWrites) {
  UnreadPort port;
  Answers writes, close;
  constexpr std::size_t kWrites = 4;  // each fails only after two opens and two write time-outs
  for (std::size_t i = 0; i < kWrites; ++i) d.dispatch("serial_write", port.args().dump(), writes.reply());
  d.dispatch("serial_close", "{}", close.reply());
  ASSERT_TRUE(close.waitFor(1, std::chrono::seconds(30)));
  EXPECT_EQ(close.lastError, std::nullopt);
  {
    std::lock_guard lk(writes.mu);
    EXPECT_LT(writes.count, kWrites);
  }
  port.release();
  EXPECT_TRUE(writes.waitFor(kWrites, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace zoziz
