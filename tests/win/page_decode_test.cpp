// The page's bytes to text: which code page a Content-Type picks, and what
// becomes of malformed bytes in each.
#include "host/win/page_decode.h"

#include <gtest/gtest.h>

namespace tamrel::win_host {
namespace {

struct CodePageRow {
  const char* contentType;
  unsigned codePage;
};

TEST(PageCodePageTest, PicksUtf8OnlyWhenDeclared) {
  const CodePageRow rows[] = {
      {"", kGbkCodePage},
      {"text/html", kGbkCodePage},
      {"text/html; charset=utf-8", kUtf8CodePage},
      {"text/html;charset=UTF-8", kUtf8CodePage},
      {"text/html; Charset=\"utf-8\"", kUtf8CodePage},
      {"text/html; charset = utf8 ", kUtf8CodePage},
      {"text/html; foo=bar; charset=utf-8", kUtf8CodePage},
      // The GBK family and everything else: code page 936.
      {"text/html; charset=gb2312", kGbkCodePage},
      {"text/html; charset=GBK", kGbkCodePage},
      {"text/html; charset=gb18030", kGbkCodePage},
      {"text/html; charset=iso-8859-1", kGbkCodePage},
      // Look-alikes that are not the charset parameter.
      {"text/html; xcharset=utf-8", kGbkCodePage},
      {"text/utf-8", kGbkCodePage},
      {"text/html; charset=utf-16", kGbkCodePage},
      {"text/html; charset=", kGbkCodePage},
  };
  for (const CodePageRow& row : rows)
    EXPECT_EQ(PageCodePage(row.contentType), row.codePage) << "Content-Type: " << row.contentType;
}

struct DecodeRow {
  const char* what;
  std::string_view bytes;
  const char* contentType;
  std::u16string_view text;
};

TEST(DecodePageBodyTest, DecodesAndReplacesMalformedBytes) {
  using namespace std::string_view_literals;
  const DecodeRow rows[] = {
      {"empty", ""sv, "", u""},
      {"ascii", "var hrs = 08;"sv, "", u"var hrs = 08;"},
      {"gbk markers", "2015\xc4\xea" "6\xd4\xc2" "3\xc8\xd5"sv, "text/html", u"2015年6月3日"},
      {"gb2312 declared", "\xcd\xf8\xc2\xe7"sv, "text/html; charset=gb2312", u"网络"},
      {"utf-8 declared", "2015\xe5\xb9\xb4"sv, "text/html; charset=utf-8", u"2015年"},
      {"utf-8 bytes read as gbk", "\xe5\xb9\xb4"sv, "", u"骞\uFFFD"},
      {"gbk lead at the end", "ab\xc4"sv, "", u"ab\uFFFD"},
      {"gbk lead before a non-trail byte", "\xc4" "1\xc4\xea"sv, "", u"\uFFFD" u"1年"},
      {"byte that never starts a character", "a\xff" "b"sv, "", u"a\uFFFD" u"b"},
      {"nul kept", "a\0b"sv, "", std::u16string_view(u"a\0b", 3)},
      {"utf-8 truncated", "a\xe5\xb9"sv, "text/html; charset=utf-8", u"a\uFFFD"},
      {"utf-8 stray continuation", "\x80" "a"sv, "text/html; charset=utf-8", u"\uFFFD" u"a"},
      {"utf-8 overlong", "\xc0\xaf"sv, "text/html; charset=utf-8", u"\uFFFD\uFFFD"},
  };
  for (const DecodeRow& row : rows)
    EXPECT_EQ(DecodePageBody(row.bytes, row.contentType), row.text) << row.what;
}

TEST(DecodePageBodyTest, OneBadByteDoesNotSpoilTheRest) {
  std::string body(4000, 'x');
  body += "\xff";
  body += "2015\xc4\xea";
  const std::u16string text = DecodePageBody(body, "");
  EXPECT_EQ(text.substr(4000), u"\uFFFD" u"2015年");
}

}  // namespace
}  // namespace tamrel::win_host
