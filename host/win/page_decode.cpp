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

// GB18030 where the system has it (every Windows since 2000; Wine 8 does
// not), else GBK, which reads the same two-byte characters.
unsigned GbkFamilyCodePage() {
  static const unsigned codePage =
      IsValidCodePage(kGb18030CodePage) ? kGb18030CodePage : kGbkCodePage;
  return codePage;
}

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// How the byte sequence at `i` reads in GB18030, as the web's decoder (and
// ICU's) frames it: its length, and whether it is well-formed. A malformed
// one covers its lead byte alone unless what follows cannot start a
// character itself; a sequence cut off by the end of the body is one piece.
struct Piece {
  size_t length;
  bool wellFormed;
};

Piece NextPiece(std::string_view bytes, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
  const size_t left = bytes.size() - i;
  const unsigned char lead = at(0);
  if (lead < 0x80) return {1, true};
  if (lead == 0x80 || lead == 0xFF) return {1, false};
  if (left < 2) return {left, false};
  const unsigned char second = at(1);
  if (InRange(second, 0x30, 0x39)) {
    if (left < 3) return {left, false};
    if (!InRange(at(2), 0x81, 0xFE)) return {1, false};
    if (left < 4) return {left, false};
    return InRange(at(3), 0x30, 0x39) ? Piece{4, true} : Piece{1, false};
  }
  if (InRange(second, 0x40, 0xFE) && second != 0x7F) return {2, true};
  return {second < 0x80 ? size_t{1} : size_t{2}, false};
}

// Well-formed pieces are converted a run at a time; a run the code page
// refuses (a four-byte sequence past U+10FFFF, say) piece by piece.
void AppendRun(std::string_view run, std::u16string& out) {
  if (run.empty()) return;
  const unsigned codePage = GbkFamilyCodePage();
  if (auto whole = Convert(codePage, MB_ERR_INVALID_CHARS, run)) {
    out += *whole;
    return;
  }
  for (size_t i = 0; i < run.size();) {
    const size_t length = NextPiece(run, i).length;
    const auto one = Convert(codePage, MB_ERR_INVALID_CHARS, run.substr(i, length));
    if (one)
      out += *one;
    else
      out += kReplacement;
    i += length;
  }
}

std::u16string DecodeGbkFamily(std::string_view bytes) {
  std::u16string out;
  size_t runStart = 0;
  for (size_t i = 0; i < bytes.size();) {
    const Piece piece = NextPiece(bytes, i);
    if (!piece.wellFormed) {
      AppendRun(bytes.substr(runStart, i - runStart), out);
      // A lone 0x80 is the euro sign, as code page 936 and browsers read it.
      out += bytes[i] == '\x80' ? u'\u20AC' : kReplacement;
      runStart = i + piece.length;
    }
    i += piece.length;
  }
  AppendRun(bytes.substr(runStart), out);
  return out;
}

// UTF-8 as the web's decoder (and ICU's) reads it: each maximal part of
// a malformed sequence is one U+FFFD, and the byte that broke it is read
// afresh. Written out because code page 65001's handling of malformed
// input differs between Windows versions and Wine.
std::u16string DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  char32_t point = 0;
  int needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte < 0x80) {
        out += static_cast<char16_t>(byte);
      } else if (InRange(byte, 0xC2, 0xDF)) {
        needed = 1, point = byte & 0x1Fu;
      } else if (InRange(byte, 0xE0, 0xEF)) {
        needed = 2, point = byte & 0x0Fu;
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;  // no surrogates
      } else if (InRange(byte, 0xF0, 0xF4)) {
        needed = 3, point = byte & 0x07u;
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
      } else {
        out += kReplacement;
      }
      continue;
    }
    if (!InRange(byte, lower, upper)) {
      needed = 0, lower = 0x80, upper = 0xBF;
      out += kReplacement;
      --i;  // read afresh
      continue;
    }
    lower = 0x80, upper = 0xBF;
    point = (point << 6) | (byte & 0x3Fu);
    if (--needed > 0) continue;
    if (point < 0x10000) {
      out += static_cast<char16_t>(point);
    } else {
      out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  if (needed > 0) out += kReplacement;
  return out;
}

}  // namespace

unsigned PageCodePage(std::string_view contentType) {
  return PageCharsetOf(contentType) == PageCharset::Utf8 ? kUtf8CodePage : kGb18030CodePage;
}

std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType) {
  if (PageCodePage(contentType) == kUtf8CodePage) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    return DecodeUtf8(bytes);
  }
  return DecodeGbkFamily(bytes);
}

}  // namespace tamrel::win_host
