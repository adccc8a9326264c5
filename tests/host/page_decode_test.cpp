// How a page body is read, malformed bytes included: the same on every
// platform.
#include "host/page_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/host/page_decode_rows.h"

namespace tamrel {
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

TEST(DecodePageBodyTest, SharedTableOfBodies) {
  for (const testing::DecodeRow& row : testing::kDecodeRows)
    EXPECT_EQ(DecodePageBody(row.bytes, row.contentType), row.text) << row.comment;
}

TEST(DecodePageBodyTest, ReadsNothingPastTheGivenBytes) {
  // The bytes after the view would complete the character; they must not be
  // used. Cut off, the UTF-8 is no longer UTF-8, and reads as GBK.
  const std::string buffer = "a\xC4\xEA\xE5\xB9\xB4";
  EXPECT_EQ(DecodePageBody(std::string_view(buffer).substr(0, 2), ""), u"a\uFFFD");
  EXPECT_EQ(DecodePageBody(std::string_view(buffer).substr(3, 2), "text/html; charset=utf-8"),
            u"骞");
}

TEST(DecodePageBodyTest, OneBadByteDoesNotSpoilTheRest) {
  std::string body(4000, 'x');
  body += "\xff";
  body += "2015\xc4\xea";
  const std::u16string text = DecodePageBody(body, "");
  EXPECT_EQ(text.substr(4000),
            u"\uFFFD"
            u"2015年");
}

}  // namespace
}  // namespace tamrel
