// Fuzzes the page's decoding (host/page_decode.h), which every platform
// reads pages with, against ICU. The input's bytes are read three ways,
// and each must agree with ICU exactly:
// - as UTF-8, DecodeUtf8 refuses what ICU's UTF-8 converter refuses, and
//   otherwise gives its text;
// - as GB18030, DecodeGb18030 left ICU's tables for well-formed runs gives
//   the text our own tables give: the same framing of malformed bytes, the
//   same U+FFFD (or euro sign) for each piece, the same characters;
// - as a page declared UTF-8, the decoder gives ICU's UTF-8 text (one byte
//   order mark dropped) when ICU takes all of it, else exactly what it
//   gives for the same bytes undeclared.
#include <unicode/ucnv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/page_decode.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// ICU's reading of `bytes`, or nullopt when it meets anything it cannot
// take (its callback stops there).
std::optional<std::u16string> IcuStrictly(const char* converterName, std::string_view bytes) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(converterName, &error));
  Require(U_SUCCESS(error));
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  // Neither charset makes more than one UTF-16 unit of a byte.
  std::u16string text(bytes.size() + 1, u'\0');
  const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()),
                                       static_cast<int32_t>(text.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &error);
  if (U_FAILURE(error)) return std::nullopt;
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<std::u16string> IcuGb18030Run(std::string_view run) {
  return IcuStrictly("gb18030", run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::optional<std::u16string> utf8 = tamrel::DecodeUtf8(bytes);
  Require(utf8 == IcuStrictly("UTF-8", bytes));

  const std::u16string gbk = tamrel::DecodePageBody(bytes, "");
  Require(tamrel::DecodeGb18030(bytes, IcuGb18030Run) == gbk);

  std::string_view afterBom = bytes;
  if (afterBom.starts_with("\xEF\xBB\xBF")) afterBom.remove_prefix(3);
  const std::optional<std::u16string> declared = IcuStrictly("UTF-8", afterBom);
  Require(tamrel::DecodePageBody(bytes, "text/html; charset=utf-8") ==
          (declared ? *declared : gbk));
  return 0;
}
