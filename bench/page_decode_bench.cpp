// Decoding a megabyte, the fetch's largest body, into text: GBK, and UTF-8.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "host/page_decode.h"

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

// The same paragraph in UTF-8.
constexpr std::string_view kUtf8Paragraph =
    "<p class=\"note\">本页显示的是由授时中心发播的标准时间，网络传输可能带来数十毫秒的延迟。"
    " 2026年12月21日</p>\r\n";

std::string Megabyte(std::string_view paragraph) {
  std::string bytes;
  while (bytes.size() + paragraph.size() <= (std::size_t{1} << 20)) bytes += paragraph;
  return bytes;
}

void Decode(benchmark::State& state, std::string_view contentType,
            std::string_view paragraph = kGbkParagraph, std::string_view last = "") {
  const std::string bytes = Megabyte(paragraph) + std::string(last);
  for (auto _ : state) {
    auto text = DecodePageBody(bytes, contentType);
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

// UTF-8 declared and well-formed; and the dearest body there is, one that
// fails to be UTF-8 only at its last byte, so it is read twice.
constexpr std::string_view kUtf8 = "text/html; charset=utf-8";
void BM_DecodePageBody_1MiBUtf8(benchmark::State& state) { Decode(state, kUtf8, kUtf8Paragraph); }
void BM_DecodePageBody_1MiBUtf8BadLastByte(benchmark::State& state) {
  Decode(state, kUtf8, kUtf8Paragraph, "\xFF");
}
BENCHMARK(BM_DecodePageBody_1MiBUtf8);
BENCHMARK(BM_DecodePageBody_1MiBUtf8BadLastByte);

}  // namespace
}  // namespace tamrel::bench
