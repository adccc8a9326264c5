// Which charset a Content-Type picks, and what malformed bytes become.
#include "host/linux/page_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <cstdio>
#include <string_view>

#include "tests/host/page_decode_rows.h"

namespace tamrel::linux_host {
namespace {

// "2024年5月6日" in each encoding; the pair tells the two decodings apart.
constexpr std::string_view kGbkDate = "2024\xC4\xEA" "5\xD4\xC2" "6\xC8\xD5";
constexpr std::string_view kUtf8Date = "2024\xE5\xB9\xB4" "5\xE6\x9C\x88" "6\xE6\x97\xA5";
constexpr std::u16string_view kDate = u"2024年5月6日";

struct LabelRow {
  std::string_view contentType;
  bool utf8;  // else GBK
};

TEST(DecodePageBodyTest, ContentTypePicksUtf8OnlyForItsLabels) {
  const LabelRow rows[] = {
      // No charset at all: GBK, as the system code page would read it.
      {"", false},
      {"text/html", false},
      {"text/html;", false},
      // UTF-8's labels, in any case, quoted, with spaces, among parameters.
      {"text/html; charset=utf-8", true},
      {"text/html;charset=UTF-8", true},
      {"text/html; charset=\"utf-8\"", true},
      {"text/html; Charset = utf8 ", true},
      {"text/html; level=1; charset=utf-8", true},
      {"text/html; q=\"a;charset=gbk\"; charset=utf-8", true},
      {"text/html; charset=unicode-1-1-utf-8", true},
      {"text/html; charset=\"utf-8", true},  // unclosed quote runs to the end
      // The first charset counts, as browsers take it.
      {"text/html; charset=utf-8; charset=gbk", true},
      {"text/html; charset=gbk; charset=utf-8", false},
      {"text/html; charset=; charset=utf-8", true},  // an empty one does not count
      {"text/html; charset=\"\"; charset=utf-8", true},
      // The GBK family.
      {"text/html; charset=gbk", false},
      {"text/html; charset=GB2312", false},
      {"text/html; charset=gb18030", false},
      {"text/html; charset=x-gbk", false},
      {"text/html; charset=cp936", false},
      {"text/html; charset=\"windows-936\"", false},
      // Labels we do not honour fall back to GBK, as does garbage.
      {"text/html; charset=iso-8859-1", false},
      {"text/html; charset=utf-16", false},
      {"text/html; charset=utf-8x", false},
      {"text/html; charset=", false},
      {"text/html; xcharset=utf-8", false},
      {"text/html; charset", false},
      {"charset=utf-8", false},  // a media type, not a parameter
      {";;;=;charset;=", false},
  };
  for (const LabelRow& row : rows) {
    SCOPED_TRACE(std::string("Content-Type: ") + std::string(row.contentType));
    const std::string_view bytes = row.utf8 ? kUtf8Date : kGbkDate;
    EXPECT_EQ(DecodePageBody(bytes, row.contentType), kDate);
  }
}

struct BytesRow {
  std::string_view comment;
  std::string_view bytes;
  std::u16string_view text;
};

void ExpectDecodes(std::string_view contentType, const BytesRow& row) {
  SCOPED_TRACE(row.comment);
  EXPECT_EQ(DecodePageBody(row.bytes, contentType), row.text);
}

TEST(DecodePageBodyTest, GbkBytes) {
  const BytesRow rows[] = {
      {"empty body", "", u""},
      {"ASCII", "var hrs = 8;", u"var hrs = 8;"},
      {"NUL is kept", std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
      {"two-byte", "\xC4\xEA\xC8\xD5", u"年日"},
      {"four-byte", "\x81\x30\x81\x30", u"\u0080"},
      {"four-byte, beyond the BMP", "\x90\x30\x81\x30", u"\U00010000"},
      {"0x80 as in code page 936", "\x80", u"€"},
      {"0xFF is never a lead", "a\xFF" "b", u"a\uFFFDb"},
      {"lead then ASCII: the ASCII stays", "\x81 b", u"\uFFFD b"},
      {"lead then a bad trail", "\xA1\xFF" "b", u"\uFFFDb"},
      {"lead cut off by the end", "a\xC4", u"a\uFFFD"},
      {"four-byte cut off by the end", "\x81\x30\x81", u"\uFFFD"},
      {"four-byte broken inside", "\x81\x30\x81 ", u"\uFFFD0\uFFFD "},
      {"a UTF-8 BOM is just bytes to GBK", "\xEF\xBB\xBF", u"锘\uFFFD"},
  };
  for (const BytesRow& row : rows) ExpectDecodes("text/html", row);
}

TEST(DecodePageBodyTest, Utf8Bytes) {
  const BytesRow rows[] = {
      {"empty body", "", u""},
      {"three-byte", "\xE5\xB9\xB4", u"年"},
      {"four-byte", "\xF0\x9F\x95\x90", u"\U0001F550"},
      {"BOM dropped", "\xEF\xBB\xBF" "a", u"a"},
      {"only the first BOM", "\xEF\xBB\xBF\xEF\xBB\xBF", u"\uFEFF"},
      {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
      {"0xFF", "\xFF", u"\uFFFD"},
      {"cut off by the end", "a\xE5\xB9", u"a\uFFFD"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"broken then ASCII", "\xE5" "b", u"\uFFFDb"},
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
  EXPECT_EQ(DecodePageBody(std::string_view(buffer).substr(0, 2), ""),
            u"a\uFFFD");
  EXPECT_EQ(DecodePageBody(std::string_view(buffer).substr(3, 2), "text/html; charset=utf-8"),
            u"\uFFFD");
}

}  // namespace
}  // namespace tamrel::linux_host
