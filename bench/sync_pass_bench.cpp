// One whole pass over the fake host: the core's share of a tick.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/sample_pages.h"
#include "support/fake_host.h"
#include "sync/sync_pass.h"

namespace tamrel::bench {
namespace {

void Pass(benchmark::State& state, std::u16string page) {
  testing::FakeHost host;
  host.body = std::move(page);
  for (auto _ : state) {
    RunSyncPass(host, host, host);
    // The fake keeps a record of every call; drop it so it does not grow
    // across millions of passes (a few frees, counted in the figure).
    host.calls.clear();
    host.datesSet.clear();
    host.timesSet.clear();
  }
  benchmark::DoNotOptimize(host.label1);
}

void BM_RunSyncPass_4KB(benchmark::State& state) { Pass(state, RealisticPage()); }
// The caption keeps the whole megabyte-long date text, so this is the
// dearest pass a page under the cap can cause.
void BM_RunSyncPass_1MiBDatePart(benchmark::State& state) { Pass(state, LongDatePartPage()); }
BENCHMARK(BM_RunSyncPass_4KB);
BENCHMARK(BM_RunSyncPass_1MiBDatePart);

}  // namespace
}  // namespace tamrel::bench
