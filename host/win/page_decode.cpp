#include "host/win/page_decode.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "host/page_charset.h"

namespace tamrel::win_host {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// MultiByteToWideChar over `bytes`; nullopt when `flags` ask for strictness
// and the bytes are not valid in `codePage`.
std::optional<std::u16string> Convert(unsigned codePage, DWORD flags, std::string_view bytes) {
  if (bytes.empty()) return std::u16string();
  const int inSize = static_cast<int>(bytes.size());
  const int outSize = MultiByteToWideChar(codePage, flags, bytes.data(), inSize, nullptr, 0);
  if (outSize <= 0) return std::nullopt;
  std::vector<wchar_t> wide(static_cast<size_t>(outSize));
  if (MultiByteToWideChar(codePage, flags, bytes.data(), inSize, wide.data(), outSize) != outSize)
    return std::nullopt;
  return std::u16string(wide.begin(), wide.end());
}

bool IsGbkTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// Character by character, so that one bad sequence costs one U+FFFD and not
// the whole body. Only taken when the strict conversion of all bytes fails.
std::u16string DecodeGbkLeniently(std::string_view bytes) {
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 1;
    if (IsDBCSLeadByteEx(kGbkCodePage, lead)) {
      // A lead byte without a possible trail byte stands alone; the byte
      // after it is read afresh.
      if (i + 1 >= bytes.size() || !IsGbkTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
        out += kReplacement;
        ++i;
        continue;
      }
      length = 2;
    }
    const auto one = Convert(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.substr(i, length));
    if (one) out += *one; else out += kReplacement;
    i += length;
  }
  return out;
}

}  // namespace

unsigned PageCodePage(std::string_view contentType) {
  return PageCharsetOf(contentType) == PageCharset::Utf8 ? kUtf8CodePage : kGbkCodePage;
}

std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType) {
  if (PageCodePage(contentType) == kUtf8CodePage) {
    // Without MB_ERR_INVALID_CHARS, UTF-8 conversion already puts U+FFFD in
    // place of every malformed sequence.
    return Convert(kUtf8CodePage, 0, bytes).value_or(std::u16string());
  }
  if (auto strict = Convert(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes)) return *strict;
  return DecodeGbkLeniently(bytes);
}

}  // namespace tamrel::win_host
