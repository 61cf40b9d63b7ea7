// The SQL bridge per statement, on the bridge's own thread (no channel): an upsert of a small
// key-value row with synchronous=FULL, a SELECT of one row by key, and both for a value the size
// of a 200,000-item cached catalogue (64 MiB of JSON-like text, Cyrillic in it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "shell/sql_bridge.h"

namespace {

namespace fs = std::filesystem;
using zoziz::Args;
using zoziz::Json;

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("zoziz-sql-bench-" + std::to_string(std::random_device{}()));
  zoziz::SqlBridge bridge{dir};
  Fixture() {
    run("load", {{"db", "sqlite:bench.db"}});
    run("execute", {{"db", "sqlite:bench.db"},
                    {"query", "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)"}});
  }
  ~Fixture() { fs::remove_all(dir); }
  Json run(const std::string& cmd, Json args) { return bridge.call(cmd, Args("plugin:sql|" + cmd, std::move(args))); }
};

void Upsert(benchmark::State& state) {
  Fixture f;
  int i = 0;
  for (auto _ : state)
    f.run("execute",
          {{"db", "sqlite:bench.db"},
           {"query", "INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value"},
           {"values", {"k" + std::to_string(i++ % 100), "{\"receiptNo\":1}"}}});
}
BENCHMARK(Upsert)->Unit(benchmark::kMicrosecond);

void SelectByKey(benchmark::State& state) {
  Fixture f;
  f.run("execute", {{"db", "sqlite:bench.db"}, {"query", "INSERT INTO kv(key,value) VALUES('settings','{}')"}});
  for (auto _ : state)
    benchmark::DoNotOptimize(
        f.run("select",
              {{"db", "sqlite:bench.db"}, {"query", "SELECT value FROM kv WHERE key=$1"}, {"values", {"settings"}}}));
}
BENCHMARK(SelectByKey)->Unit(benchmark::kMicrosecond);

std::string catalogueSizedText() {
  const std::string item =
      R"({"_id":"i0001","name":"Молоко пастеризованное 3,2% 1 л","unit":"шт","barcodes":["4870001234567"]},)";
  std::string text;
  text.reserve(64u << 20);
  while (text.size() + item.size() <= (64u << 20)) text += item;
  return text;
}

constexpr const char* kUpsert =
    "INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value";

// The value is rewritten each time, as a catalogue refresh does.
void CatalogueUpsert(benchmark::State& state) {
  Fixture f;
  const Json args = {{"db", "sqlite:bench.db"}, {"query", kUpsert}, {"values", {"catalog", catalogueSizedText()}}};
  for (auto _ : state) f.run("execute", args);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(CatalogueUpsert)->Unit(benchmark::kMillisecond)->Iterations(5);

void CatalogueSelect(benchmark::State& state) {
  Fixture f;
  f.run("execute", {{"db", "sqlite:bench.db"}, {"query", kUpsert}, {"values", {"catalog", catalogueSizedText()}}});
  for (auto _ : state)
    benchmark::DoNotOptimize(
        f.run("select",
              {{"db", "sqlite:bench.db"}, {"query", "SELECT value FROM kv WHERE key=$1"}, {"values", {"catalog"}}}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(CatalogueSelect)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// With the heap as the application sets it up.
int main(int argc, char** argv) {
  zoziz::keepFreedMemoryForReuse();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
