// Decoding a megabyte of GBK, the fetch's largest body, into text.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "host/linux/page_decode.h"

namespace tamrel::bench {
namespace {

// Markup and Chinese prose in GBK, about half of it double-byte.
constexpr std::string_view kGbkParagraph =
    "<p class=\"note\">"
    "\xb1\xbe\xd2\xb3\xcf\xd4\xca\xbe\xb5\xc4\xca\xc7\xd3\xc9\xca\xda\xca\xb1\xd6\xd0\xd0\xc4"
    "\xb7\xa2\xb2\xa5\xb5\xc4\xb1\xea\xd7\xbc\xca\xb1\xbc\xe4\xa3\xac\xcd\xf8\xc2\xe7\xb4\xab"
    "\xca\xe4\xbf\xc9\xc4\xdc\xb4\xf8\xc0\xb4\xca\xfd\xca\xae\xba\xc1\xc3\xeb\xb5\xc4\xd1\xd3"
    "\xb3\xd9\xa1\xa3"
    " 2026\xc4\xea"
    "12\xd4\xc2"
    "21\xc8\xd5</p>\r\n";

std::string MegabyteOfGbk() {
  std::string bytes;
  while (bytes.size() + kGbkParagraph.size() <= (std::size_t{1} << 20)) bytes += kGbkParagraph;
  return bytes;
}

void Decode(benchmark::State& state, std::string_view contentType) {
  const std::string bytes = MegabyteOfGbk();
  for (auto _ : state) {
    auto text = linux_host::DecodePageBody(bytes, contentType);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Declared, and with no charset at all (decoded as GBK all the same).
void BM_DecodePageBody_1MiBGbk(benchmark::State& state) {
  Decode(state, "text/html; charset=gb2312");
}
void BM_DecodePageBody_1MiBGbkUndeclared(benchmark::State& state) { Decode(state, ""); }
BENCHMARK(BM_DecodePageBody_1MiBGbk);
BENCHMARK(BM_DecodePageBody_1MiBGbkUndeclared);

}  // namespace
}  // namespace tamrel::bench
