// GB18030's mapping to Unicode (host/gb18030_tables.cpp, written from
// ICU's tables by tools/gb18030_tables.cpp), for the decoder every
// platform shares. Standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrel::gb18030 {

// Two-byte sequences: lead 0x81..0xFE, trail 0x40..0xFE but 0x7F.
inline constexpr std::size_t kTwoByteCount = 126 * 190;
constexpr std::size_t TwoByteIndex(unsigned char lead, unsigned char trail) {
  return (lead - 0x81u) * 190 + (trail - 0x40u) - (trail > 0x7F ? 1 : 0);
}
// Each one's character, 0 where none is mapped.
extern const char16_t kTwoByte[kTwoByteCount];

// Four-byte sequences, by their place in the order b1 0x81..0xFE,
// b2 0x30..0x39, b3 0x81..0xFE, b4 0x30..0x39.
constexpr std::uint32_t FourByteIndex(unsigned char b1, unsigned char b2, unsigned char b3,
                                      unsigned char b4) {
  return (((b1 - 0x81u) * 10 + (b2 - 0x30u)) * 126 + (b3 - 0x81u)) * 10 + (b4 - 0x30u);
}
// Below this index they stand for characters of the BMP, in runs;
inline constexpr std::uint32_t kFourByteBmpEnd = 39420;  // 0x8431A439 is U+FFFF
// from this one (0x90308130) for U+10000 on, one after another; between
// and past U+10FFFF, for nothing.
inline constexpr std::uint32_t kSupplementaryStart = 189000;

// A run begins at `firstIndex` with `firstPoint` (0: a run of unmapped
// sequences) and goes on, one code point a sequence, to the next run.
struct FourByteRange {
  std::uint32_t firstIndex;
  char16_t firstPoint;
};
inline constexpr std::size_t kFourByteBmpRanges = 208;
extern const FourByteRange kFourByteBmp[kFourByteBmpRanges];

}  // namespace tamrel::gb18030
