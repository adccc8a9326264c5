// The page rule and the hand-written decoding both platforms share.
#include "host/page_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "host/gb18030_tables.h"
#include "host/page_charset.h"

namespace tamrel {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Plain char may be signed, which would make bytes from 0x80 up negative and break the range tests
// and table indexes below.
unsigned char ByteAt(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Points from U+10000 up become a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D
// give 0xD83D and lower ten bits 0x200 give 0xDE00. The point must not be past U+10FFFF, or the
// first unit leaves the high surrogate range.
void AppendCodePoint(char32_t point, std::u16string& out) {
  if (point < 0x10000) {
    out += static_cast<char16_t>(point);
    return;
  }
  out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
  out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
}

// What a UTF-8 lead byte promises: the sequence's length, and the range of
// its second byte, which rules out overlong forms, surrogates and values
// past U+10FFFF (Unicode's table of well-formed sequences). Length 0: the
// byte cannot lead.
struct Utf8Lead {
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
};

// 0xED must be tested before the 0xE1-0xEF range that contains it, or surrogates would pass. 0xC0
// and 0xC1 could only start overlong forms, so they fall through to length 0.
Utf8Lead Utf8LeadOf(unsigned char lead) {
  if (InRange(lead, 0xC2, 0xDF)) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (InRange(lead, 0xE1, 0xEF)) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (InRange(lead, 0xF1, 0xF3)) return {4};
  return {0};
}

// How the GB18030 sequence at `i` is framed: its length, and whether it is
// well-formed.
struct Piece {
  std::size_t length;
  bool wellFormed;
};

// Needs `i` inside `bytes`. The length is then at least 1 and never runs past the end, which is
// what keeps the callers' loops moving and within bounds.
Piece NextPiece(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return ByteAt(bytes, i + k); };
  const std::size_t left = bytes.size() - i;
  const unsigned char lead = at(0);
  if (lead < 0x80) return {1, true};
  if (lead == 0x80 || lead == 0xFF) return {1, false};
  if (left < 2) return {left, false};
  const unsigned char second = at(1);
  if (InRange(second, 0x30, 0x39)) {
    if (left < 3) return {left, false};
    // Only the lead is given up, so the digit is read again as text: 0x81 0x30 0x41 gives one
    // malformed piece, then "0" and "A".
    if (!InRange(at(2), 0x81, 0xFE)) return {1, false};
    if (left < 4) return {left, false};
    return InRange(at(3), 0x30, 0x39) ? Piece{4, true} : Piece{1, false};
  }
  if (InRange(second, 0x40, 0xFE) && second != 0x7F) return {2, true};
  // An ASCII second byte is kept for the next piece. The only other value that gets here is 0xFF,
  // which cannot start a character and goes with the lead.
  return {second < 0x80 ? std::size_t{1} : std::size_t{2}, false};
}

// The character of a well-formed piece (NextPiece), from the tables.
std::optional<char32_t> TableCodePoint(std::string_view piece) {
  const auto at = [&](std::size_t k) { return ByteAt(piece, k); };
  if (piece.size() == 1) return at(0);
  if (piece.size() == 2) {
    const char16_t point = gb18030::kTwoByte[gb18030::TwoByteIndex(at(0), at(1))];
    return point == 0 ? std::nullopt : std::optional<char32_t>(point);
  }
  const std::uint32_t index = gb18030::FourByteIndex(at(0), at(1), at(2), at(3));
  // From here on the mapping is linear: offset 0 is U+10000 and offset 0xFFFFF is U+10FFFF, the
  // last one accepted.
  if (index >= gb18030::kSupplementaryStart) {
    const std::uint32_t offset = index - gb18030::kSupplementaryStart;
    return offset < 0x100000 ? std::optional<char32_t>(0x10000 + offset) : std::nullopt;
  }
  if (index >= gb18030::kFourByteBmpEnd) return std::nullopt;
  // The last run that begins at or before the index.
  const auto* const run =
      std::upper_bound(std::begin(gb18030::kFourByteBmp), std::end(gb18030::kFourByteBmp), index,
                       [](std::uint32_t value, const gb18030::FourByteRange& range) {
                         return value < range.firstIndex;
                       }) -
      1;
  // A run with firstPoint 0 marks indexes that have no character.
  if (run->firstPoint == 0) return std::nullopt;
  return char32_t(run->firstPoint + (index - run->firstIndex));
}

// Well-formed pieces are converted a run at a time; a run the converter
// refuses, piece by piece, so one unmappable piece costs only itself.
void AppendRun(std::string_view run, Gb18030RunConverter convertRun, std::u16string& out) {
  if (run.empty()) return;
  if (auto whole = convertRun(run)) {
    out += *whole;
    return;
  }
  // The run holds only well-formed pieces, so NextPiece finds the same boundaries again that
  // DecodeGb18030 found.
  for (std::size_t i = 0; i < run.size();) {
    const std::size_t length = NextPiece(run, i).length;
    const auto one = convertRun(run.substr(i, length));
    if (one)
      out += *one;
    else
      out += kReplacement;
    i += length;
  }
}

}  // namespace

std::optional<std::u16string> DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  // Enough for any input: sequences of one to three bytes give one UTF-16 unit, and four bytes
  // give two.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = ByteAt(bytes, i);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    const Utf8Lead expected = Utf8LeadOf(lead);
    // The length is checked before any following byte is read, so a sequence cut off by the end
    // fails here.
    if (expected.length == 0 || bytes.size() - i < expected.length) return std::nullopt;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For E2 82
    // AC the point goes 0x2, 0x82, 0x20AC.
    char32_t point = lead & (0x7Fu >> expected.length);
    for (std::size_t k = 1; k < expected.length; ++k) {
      const unsigned char byte = ByteAt(bytes, i + k);
      const bool fits =
          k == 1 ? InRange(byte, expected.low, expected.high) : InRange(byte, 0x80, 0xBF);
      if (!fits) return std::nullopt;
      point = (point << 6) | (byte & 0x3Fu);
    }
    AppendCodePoint(point, out);
    i += expected.length;
  }
  return out;
}

std::u16string DecodeGb18030(std::string_view bytes, Gb18030RunConverter convertRun) {
  std::u16string out;
  // Everything before `runStart` is already in `out`. Well-formed pieces only move `i`; a
  // malformed one first flushes the run before it, which keeps the text in order.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Piece piece = NextPiece(bytes, i);
    if (!piece.wellFormed) {
      AppendRun(bytes.substr(runStart, i - runStart), convertRun, out);
      out += bytes[i] == '\x80' ? u'\u20AC' : kReplacement;
      runStart = i + piece.length;
    }
    i += piece.length;
  }
  AppendRun(bytes.substr(runStart), convertRun, out);
  return out;
}

std::optional<std::u16string> ConvertGb18030Run(std::string_view run) {
  std::u16string out;
  out.reserve(run.size());
  for (std::size_t i = 0; i < run.size();) {
    const Piece piece = NextPiece(run, i);
    const std::optional<char32_t> point =
        piece.wellFormed ? TableCodePoint(run.substr(i, piece.length)) : std::nullopt;
    // One unmappable piece refuses the whole run, and AppendRun then retries it piece by piece.
    if (!point) return std::nullopt;
    AppendCodePoint(*point, out);
    i += piece.length;
  }
  return out;
}

std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType) {
  if (PageCharsetOf(contentType) == PageCharset::Utf8) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::string_view text = bytes;
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    if (std::optional<std::u16string> utf8 = DecodeUtf8(text)) return std::move(*utf8);
  }
  // Decodes `bytes`, not `text`, so a byte order mark dropped for the UTF-8 attempt is still part
  // of this reading.
  return DecodeGb18030(bytes, ConvertGb18030Run);
}

}  // namespace tamrel
