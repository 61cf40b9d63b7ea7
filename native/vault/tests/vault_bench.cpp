#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/lanes.h"
#include "vault/commands.h"
#include "vault/machine_key.h"

namespace {

using namespace zoziz;

// What the window thread pays for one call, dispatch glue included; the key file is read each time.
struct VaultBench {
  VaultBench() {
    char tmpl[] = "/tmp/zoziz-vault-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    for (auto& c : vaultCommands()) {
      if (c.name == "vault_protect") protect = c.run;
      if (c.name == "vault_unprotect") unprotect = c.run;
    }
  }
  ~VaultBench() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  Lanes lanes{1};
  Handler protect, unprotect;
};

VaultBench& bench() {
  static VaultBench b;
  return b;
}

const std::string kToken = "{\"token\":\"eyJhbGciOiJIUzI1NiJ9.c2hvcnQ.dG9rZW4\",\"refreshToken\":\"r-1234567890\"}";

void BM_VaultProtect(benchmark::State& state) {
  auto& b = bench();
  CommandContext ctx{b.lanes, [](int) {}};
  const Args args("vault_protect", Json{{"data", kToken}});
  for (auto _ : state) benchmark::DoNotOptimize(b.protect(args, ctx));
}
BENCHMARK(BM_VaultProtect)->Unit(benchmark::kMicrosecond);

void BM_VaultUnprotect(benchmark::State& state) {
  auto& b = bench();
  CommandContext ctx{b.lanes, [](int) {}};
  const Json blob = b.protect(Args("vault_protect", Json{{"data", kToken}}), ctx);
  const Args args("vault_unprotect", Json{{"blob", blob}});
  for (auto _ : state) benchmark::DoNotOptimize(b.unprotect(args, ctx));
}
BENCHMARK(BM_VaultUnprotect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
