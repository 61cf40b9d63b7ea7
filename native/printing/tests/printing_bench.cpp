// Splitting the largest job, and how closely the pacing schedule is kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "printing/job_pacing.h"
#include "printing/print_job.h"
#include "printing/tests/raw_sink.h"

namespace zoziz::printing {
namespace {

// A receipt-shaped 4 MiB job: 576-dot raster bands of 56 rows with a few plain bytes between.
std::vector<std::uint8_t> bigJob() {
  std::vector<std::uint8_t> job;
  while (job.size() + 4050 < 4'194'304) {
    const std::uint8_t band[] = {0x1D, 0x76, 0x30, 0x00, 72, 0, 56, 0};
    job.insert(job.end(), band, band + 8);
    job.insert(job.end(), 72 * 56, 0x55);
    job.push_back(0x0A);
  }
  job.resize(4'194'304, 0x0A);
  return job;
}

void BM_SplitJob4MiB(benchmark::State& state) {
  auto job = bigJob();
  std::size_t pieces = 0;
  for (auto _ : state) {
    auto p = splitJob(job);
    pieces = p.size();
    benchmark::DoNotOptimize(p.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.size()));
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_SplitJob4MiB)->Unit(benchmark::kMillisecond);

// One paced run of 64 KiB of bands; counters give the worst and mean lateness of a hand-over
// against its due moment, and of the answer against the job's end.
void BM_PacingAccuracy(benchmark::State& state) {
  const auto pace = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> job = bigJob();
  job.resize(65'536);
  const auto pieces = splitJob(job);
  const auto due = paceSchedule(pieces, pace);
  double worst = 0, sum = 0, answerLate = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t k = 0;
    runPaced(job, pace, t0, [&](auto) {
      double late = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - due[k++];
      worst = std::max(worst, late);
      sum += late;
      ++count;
      return true;
    });
    answerLate = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - due.back();
  }
  state.counters["worst_late_us"] = worst * 1e6;
  state.counters["mean_late_us"] = count ? sum / count * 1e6 : 0;
  state.counters["answer_late_us"] = answerLate * 1e6;
}
BENCHMARK(BM_PacingAccuracy)->Arg(14'400)->Arg(28'800)->Iterations(2)->Unit(benchmark::kMillisecond);

// How soon a network job of one receipt answers, for a printer that sends status bytes back and
// one that stays silent; both keep their side open after the job (the answer must not wait for
// them to close). Counter: the mean answer time in milliseconds.
class NoSpooler : public Spooler {
  std::vector<std::string> printers() override { return {}; }
  Result<> submit(const std::string&, const std::string&, std::span<const std::uint8_t>) override { return {}; }
};

void BM_NetworkJobAnswer(benchmark::State& state) {
  const bool talksBack = state.range(0) != 0;
  testing::RawSink::Options o{.holdOpen = true};
  if (talksBack) o.greeting = std::vector<std::uint8_t>(64, 0x12);
  testing::RawSink sink(o);
  NoSpooler spooler;
  PrintEnv env{spooler};
  std::vector<std::uint8_t> job = bigJob();
  job.resize(64 * 1024);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    printToTarget(NetworkPrinter{"127.0.0.1", sink.port()}, job, std::nullopt, env);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["answer_ms"] = total / static_cast<double>(state.iterations());
  state.SetLabel(talksBack ? "printer talks back" : "silent printer");
}
BENCHMARK(BM_NetworkJobAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace zoziz::printing

BENCHMARK_MAIN();
