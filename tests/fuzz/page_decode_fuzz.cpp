// Fuzzes the decoding of a body into text. The input's first line is the
// Content-Type header, the rest the body. Whatever the bytes, the text must
// be well-formed UTF-16, no longer than the bytes, and plain ASCII must come
// out unchanged whatever the declared charset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/page_decode.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsWellFormed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view contentType = input.substr(0, lineEnd);
  const std::string_view body =
      lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

  const std::u16string text = tamrel::DecodePageBody(body, contentType);
  Require(IsWellFormed(text));
  Require(text.size() <= body.size());
  if (IsAscii(body)) Require(text == std::u16string(body.begin(), body.end()));
  return 0;
}
