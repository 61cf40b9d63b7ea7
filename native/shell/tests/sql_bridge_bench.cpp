// The SQL bridge per statement, on the bridge's own thread (no channel): an upsert of a small
// key-value row with synchronous=FULL, and a SELECT of one row by key.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "sql_bridge.h"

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

}  // namespace

BENCHMARK_MAIN();
