// How fast the page is read and the panel's forms are parsed.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/sample_pages.h"
#include "sync/time_texts.h"

namespace tamrel::bench {
namespace {

// Callers build the page before this runs, so its construction stays outside the timed loop;
// DoNotOptimize keeps the otherwise unused result from being discarded.
void ReadPage(benchmark::State& state, const std::u16string& page) {
  for (auto _ : state) {
    auto time = ReadPageTime(page);
    benchmark::DoNotOptimize(time);
  }
  // Throughput counts UTF-16 bytes, two per code unit: a page of 2^20 units adds 2 MiB per
  // iteration.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(page.size() * sizeof(char16_t)));
}

void BM_ReadPageTime_4KB(benchmark::State& state) { ReadPage(state, RealisticPage()); }
void BM_ReadPageTime_1MiB(benchmark::State& state) { ReadPage(state, MegabytePage()); }
void BM_ReadPageTime_1MiBDatePart(benchmark::State& state) { ReadPage(state, LongDatePartPage()); }
BENCHMARK(BM_ReadPageTime_4KB);
BENCHMARK(BM_ReadPageTime_1MiB);
BENCHMARK(BM_ReadPageTime_1MiBDatePart);

void BM_ParseDateText(benchmark::State& state) {
  std::u16string_view text = u"2026年12月21日";
  for (auto _ : state) {
    // Marks the view as possibly changed on each pass, so the compiler cannot parse the constant
    // once, or at compile time, and reuse the result.
    benchmark::DoNotOptimize(text);
    auto date = ParseDateText(text);
    benchmark::DoNotOptimize(date);
  }
}
BENCHMARK(BM_ParseDateText);

void BM_ParseTimeText(benchmark::State& state) {
  std::u16string_view text = u"23:59:58";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    auto time = ParseTimeText(text);
    benchmark::DoNotOptimize(time);
  }
}
BENCHMARK(BM_ParseTimeText);

}  // namespace
}  // namespace tamrel::bench
