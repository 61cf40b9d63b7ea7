// Decoding a 4 MiB byte-array argument, as a large print job crosses the channel: goal at most
// 150 ms and 64 MiB peak (the peak counter includes the 14 MiB argument text itself).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "core/dispatcher.h"
#include "core/strict_json.h"

namespace {

std::string bigArgs() {
  std::string s = R"({"data":[)";
  const std::size_t n = 4u << 20;
  s.reserve(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += std::to_string(i % 256);
  }
  s += "]}";
  return s;
}

void DecodeFourMiBBytes(benchmark::State& state) {
  const std::string text = bigArgs();
  for (auto _ : state) {
    auto parsed = zoziz::parseStrictJson(text, {zoziz::kCompactBytesFrom});
    zoziz::Args args("print_raw", std::move(parsed.value));
    auto bytes = args.required<zoziz::Bytes>("data");
    benchmark::DoNotOptimize(bytes.data());
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["text_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (4 << 20));
}
BENCHMARK(DecodeFourMiBBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
