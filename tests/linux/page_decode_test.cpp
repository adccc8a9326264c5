// How the Linux decoder reads a page body, malformed bytes included.
#include "host/linux/page_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "tests/host/page_decode_rows.h"

namespace tamrel::linux_host {
namespace {

// "2024年5月6日" in each encoding; the pair tells the two decodings apart.
constexpr std::string_view kGbkDate =
    "2024\xC4\xEA"
    "5\xD4\xC2"
    "6\xC8\xD5";
constexpr std::string_view kUtf8Date =
    "2024\xE5\xB9\xB4"
    "5\xE6\x9C\x88"
    "6\xE6\x97\xA5";
constexpr std::u16string_view kDate = u"2024年5月6日";

// The charset rule itself is tested once, in tests/host/page_charset_test.cpp;
// here, only that the decoder follows it.
TEST(DecodePageBodyTest, DeclaredUtf8AndUndeclaredGbk) {
  EXPECT_EQ(DecodePageBody(kUtf8Date, "text/html; charset=utf-8"), kDate);
  EXPECT_EQ(DecodePageBody(kGbkDate, "text/html"), kDate);
  EXPECT_EQ(DecodePageBody(kGbkDate, "text/html; charset=gb2312"), kDate);
}

// The views point at string literals. One built from a plain literal ends at its first NUL, so a
// row with a NUL inside must give its length.
struct BytesRow {
  std::string_view comment;
  std::string_view bytes;
  std::u16string_view text;
};

// The trace names the row in a failure, and EXPECT_EQ lets the rows after it still run.
void ExpectDecodes(std::string_view contentType, const BytesRow& row) {
  SCOPED_TRACE(row.comment);
  EXPECT_EQ(DecodePageBody(row.bytes, contentType), row.text);
}

// An ASCII byte after a broken lead is read again, any other bad trail goes with its lead, and a
// sequence cut off by the end gives one U+FFFD however long it is. So 81 30 81 at the end is a
// single U+FFFD, but with a space after it 81 fails alone, 30 reads as "0", the second 81 fails
// and the space stays. Literals are split before "b" because a hex escape would take it as another
// digit.
TEST(DecodePageBodyTest, GbkBytes) {
  const BytesRow rows[] = {
      {"empty body", "", u""},
      {"ASCII", "var hrs = 8;", u"var hrs = 8;"},
      {"NUL is kept", std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
      {"two-byte", "\xC4\xEA\xC8\xD5", u"年日"},
      {"four-byte", "\x81\x30\x81\x30", u"\u0080"},
      {"four-byte, beyond the BMP", "\x90\x30\x81\x30", u"\U00010000"},
      {"0x80 as in code page 936", "\x80", u"€"},
      {"0xFF is never a lead",
       "a\xFF"
       "b",
       u"a\uFFFDb"},
      {"lead then ASCII: the ASCII stays", "\x81 b", u"\uFFFD b"},
      {"lead then a bad trail",
       "\xA1\xFF"
       "b",
       u"\uFFFDb"},
      {"lead cut off by the end", "a\xC4", u"a\uFFFD"},
      {"four-byte cut off by the end", "\x81\x30\x81", u"\uFFFD"},
      {"four-byte broken inside", "\x81\x30\x81 ", u"\uFFFD0\uFFFD "},
      {"a UTF-8 BOM is just bytes to GBK", "\xEF\xBB\xBF", u"锘\uFFFD"},
  };
  for (const BytesRow& row : rows) ExpectDecodes("text/html", row);
}

// A sequence that starts well and is cut off gives one U+FFFD, as E5 B9 does. Bytes that can never
// begin or continue a character give one each: C0 AF gives two, and ED A0 80 three, since A0 may
// not follow ED.
TEST(DecodePageBodyTest, Utf8Bytes) {
  const BytesRow rows[] = {
      {"empty body", "", u""},
      {"three-byte", "\xE5\xB9\xB4", u"年"},
      {"four-byte", "\xF0\x9F\x95\x90", u"\U0001F550"},
      {"BOM dropped",
       "\xEF\xBB\xBF"
       "a",
       u"a"},
      {"only the first BOM", "\xEF\xBB\xBF\xEF\xBB\xBF", u"\uFEFF"},
      {"stray continuation",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"0xFF", "\xFF", u"\uFFFD"},
      {"cut off by the end", "a\xE5\xB9", u"a\uFFFD"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"broken then ASCII",
       "\xE5"
       "b",
       u"\uFFFDb"},
  };
  for (const BytesRow& row : rows) ExpectDecodes("text/html; charset=utf-8", row);
}

TEST(DecodePageBodyTest, SharedTableOfBodies) {
  for (const testing::DecodeRow& row : testing::kDecodeRows)
    EXPECT_EQ(DecodePageBody(row.bytes, row.contentType), row.text) << row.comment;
}

TEST(DecodePageBodyTest, ReadsNothingPastTheGivenBytes) {
  // The bytes after the view would complete the character; they must not be used.
  const std::string buffer = "a\xC4\xEA\xE5\xB9\xB4";
  // The view holds 61 C4; the next byte in the buffer, EA, would make it 年.
  EXPECT_EQ(DecodePageBody(std::string_view(buffer).substr(0, 2), ""), u"a\uFFFD");
  // The view holds E5 B9, and the B4 just after it would complete 年 in UTF-8.
  EXPECT_EQ(DecodePageBody(std::string_view(buffer).substr(3, 2), "text/html; charset=utf-8"),
            u"\uFFFD");
}

}  // namespace
}  // namespace tamrel::linux_host
