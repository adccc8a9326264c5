// Writes host/gb18030_tables.cpp: GB18030's mapping as ICU's gb18030
// converter reads it (the 2005 edition, which Windows' code page 54936
// follows too), so that the program reads pages without ICU.
//   g++ -std=c++20 tools/gb18030_tables.cpp -licuuc -o /tmp/gb18030_tables &&
//   /tmp/gb18030_tables > host/gb18030_tables.cpp && clang-format -i host/gb18030_tables.cpp
// The decoding test of tests/linux checks the result against ICU, sequence by sequence.
#include "host/gb18030_tables.h"

#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace tamrel::gb18030;

UConverter* Open() {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("gb18030", &error);
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) std::exit(1);
  return converter;
}

// ICU's one code point for a sequence, or nothing when it refuses it.
std::optional<char32_t> Map(UConverter* converter, const std::string& bytes) {
  UErrorCode error = U_ZERO_ERROR;
  ucnv_reset(converter);
  UChar text[4];
  const int32_t length =
      ucnv_toUChars(converter, text, 4, bytes.data(), static_cast<int32_t>(bytes.size()), &error);
  if (U_FAILURE(error) || length < 1) return std::nullopt;
  if (length == 1) return text[0];
  if (length == 2 && text[0] >= 0xD800 && text[0] < 0xDC00)
    return 0x10000 + ((char32_t(text[0]) - 0xD800) << 10) + (text[1] - 0xDC00);
  std::exit(1);  // never more than one character
}

std::string FourBytes(unsigned index) {
  const char b4 = char(0x30 + index % 10);
  index /= 10;
  const char b3 = char(0x81 + index % 126);
  index /= 126;
  const char b2 = char(0x30 + index % 10);
  index /= 10;
  return {char(0x81 + index), b2, b3, b4};
}

}  // namespace

int main() {
  UConverter* converter = Open();
  std::printf(
      "// GB18030's mapping to Unicode, as ICU's gb18030 converter reads it.\n"
      "// Written by tools/gb18030_tables.cpp: change that, not this.\n"
      "#include \"host/gb18030_tables.h\"\n\nnamespace tamrel::gb18030 {\n\n"
      "const char16_t kTwoByte[kTwoByteCount] = {\n");
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::optional<char32_t> point = Map(converter, {char(lead), char(trail)});
      if (point && (*point > 0xFFFF || *point == 0)) return 1;
      std::printf("0x%04X,", point ? unsigned(*point) : 0u);
    }
  std::printf("};\n\nconst FourByteRange kFourByteBmp[kFourByteBmpRanges] = {\n");
  int ranges = 0;
  std::optional<char32_t> last;
  for (unsigned index = 0; index < kFourByteBmpEnd; ++index) {
    const std::optional<char32_t> point = Map(converter, FourBytes(index));
    if (point && *point > 0xFFFF) return 1;
    const bool continues =
        index > 0 && point.has_value() == last.has_value() && (!point || *point == *last + 1);
    if (!continues) {
      std::printf("{%u, 0x%04X},", index, point ? unsigned(*point) : 0u);
      ++ranges;
    }
    last = point;
  }
  std::printf("};\n\n}  // namespace tamrel::gb18030\n");
  // Past the BMP's ranges only the supplementary planes are mapped, in order.
  for (unsigned index = kFourByteBmpEnd; index < 126u * 10 * 126 * 10; ++index) {
    const std::optional<char32_t> point = Map(converter, FourBytes(index));
    const bool supplementary =
        index >= kSupplementaryStart && index - kSupplementaryStart < 0x100000;
    if (supplementary ? point != char32_t(0x10000 + index - kSupplementaryStart)
                      : point.has_value())
      return 1;
  }
  ucnv_close(converter);
  if (ranges == int(kFourByteBmpRanges)) return 0;
  std::fprintf(stderr, "%d four-byte ranges in the BMP: set kFourByteBmpRanges\n", ranges);
  return 1;
}
