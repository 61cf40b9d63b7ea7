// Whole sessions against a scale that answers at once: the cost of the register's side of a
// 75-frame label and of a 1,000-record upload, in both protocol kinds.

#include <benchmark/benchmark.h>

#include "scales/frames.h"
#include "scales/session.h"
#include "scales/tests/scale_simulator.h"

namespace zoziz::scales {
namespace {

const ScaleClock kNow{2026, 3, 5, 9, 7, 0};

testing::ScaleSimulator::Options prompt(bool v2) {
  testing::ScaleSimulator::Options o;
  o.address = "127.0.0.200";
  o.opening = v2 ? testing::OpeningStyle::V2 : testing::OpeningStyle::Classic;
  return o;
}

SessionSettings settings() {
  SessionSettings s = defaultSessionSettings();
  s.password = 12'345'678;
  return s;
}

void BM_Label75Frames(benchmark::State& state) {
  testing::ScaleSimulator scale(prompt(state.range(0) == 1));
  const Bytes bitmap(17'920, 0x5A);
  const std::vector<LabelField> fields = {{0, 10, 10, 1, 0, 2}, {1, 10, 60, 2, 0, 3}};
  std::size_t frames = 0;
  for (auto _ : state) {
    frames = upload_label("127.0.0.200", kNow, 7, 448, 320, fields, bitmap, settings());
    scale.clear();
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames * state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) == 1 ? "v2" : "classic");
}
BENCHMARK(BM_Label75Frames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Upload1000Records(benchmark::State& state) {
  testing::ScaleSimulator scale(prompt(state.range(0) == 1));
  std::vector<ScalePlu> plus;
  for (std::uint32_t i = 1; i <= 1000; ++i)
    plus.push_back({i, 2'100'000 + i, "Қазы-қарта " + std::to_string(i), i * 10, 21, 7, 3});
  for (auto _ : state) {
    benchmark::DoNotOptimize(upload_plus("127.0.0.200", kNow, plus, true, settings()));
    scale.clear();
  }
  state.counters["records/s"] =
      benchmark::Counter(1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) == 1 ? "v2, 500 record frames" : "classic, 250 record frames");
}
BENCHMARK(BM_Upload1000Records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The check scale_label makes in the command task builds the classic frames once and drops them.
void BM_LabelCheckInCommandTask(benchmark::State& state) {
  const Bytes bitmap(17'920, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(label_frames(ProtocolKind::Classic, 7, 448, 320, {}, bitmap));
}
BENCHMARK(BM_LabelCheckInCommandTask)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zoziz::scales

BENCHMARK_MAIN();
