// How soon the quick commands answer on an idle register and beside a stuck device (a network
// printer that stopped reading, a serial port nobody reads, each with six calls waiting on it).
// Counter: the mean answer time in milliseconds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/tests/stuck_devices.h"
#include "core/dispatcher.h"
#include "printing/commands.h"
#include "serial/commands.h"

namespace zoziz {
namespace {

using Clock = std::chrono::steady_clock;

struct Register {
  Lanes lanes{4};
  CommandContext ctx{lanes, [](int) {}};
  WorkQueue tasks{2};
  Dispatcher d{[] {
                 auto all = printingCommands();
                 for (auto& c : serialCommands()) all.push_back(std::move(c));
                 return all;
               }(),
               ctx, tasks};
};

// Arg 0: which quick command (serial_ports, list_printers); arg 1: no device, stalled printer, unread port.
void BM_QuickCommandBesideStuckDevice(benchmark::State& state) {
  ::setenv("CUPS_SERVER", "/nonexistent/zoziz-cups.sock", 1);
  const char* command = state.range(0) == 0 ? "serial_ports" : "list_printers";
  Register r;
  std::unique_ptr<testing::StuckDevice> device;
  if (state.range(1) == 1) device = std::make_unique<testing::StalledPrinter>();
  if (state.range(1) == 2) device = std::make_unique<testing::UnreadPort>();
  testing::Answers stuck;
  if (device)
    for (int i = 0; i < 6; ++i) r.d.dispatch(device->command(), device->args().dump(), stuck.reply());
  double total = 0;
  for (auto _ : state) {
    testing::Answers a;
    auto t0 = Clock::now();
    r.d.dispatch(command, "{}", a.reply());
    a.waitFor(1, std::chrono::seconds(10));
    total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  state.counters["answer_ms"] = total / static_cast<double>(state.iterations());
  static const char* const kBeside[] = {"idle", "beside a stalled printer", "beside an unread port"};
  state.SetLabel(std::string(command) + " " + kBeside[state.range(1)]);
  if (device) {
    device->release();
    stuck.waitFor(6, std::chrono::seconds(30));
  }
}
BENCHMARK(BM_QuickCommandBesideStuckDevice)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zoziz

BENCHMARK_MAIN();
