// The page's bytes to text on Windows: the shared table, and what becomes
// of malformed GBK where the system lacks the GB18030 tables.
#include "host/win/page_decode.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "tests/host/page_decode_rows.h"

namespace tamrel::win_host {
namespace {

TEST(DecodePageBodyTest, SharedTableOfBodies) {
  const bool gb18030 = IsValidCodePage(kGb18030CodePage);
  int skipped = 0;
  for (const testing::DecodeRow& row : testing::kDecodeRows) {
    if (row.fourByteGb18030 && !gb18030) {
      ++skipped;
      continue;
    }
    EXPECT_EQ(DecodePageBody(row.bytes, row.contentType), row.text) << row.comment;
  }
  if (skipped > 0)
    std::printf("%d four-byte GB18030 rows skipped: no code page 54936 here\n", skipped);
}

// Without GB18030's tables a four-byte sequence is one U+FFFD, never bytes
// read as two-byte characters.
TEST(DecodePageBodyTest, FourByteSequenceIsOnePieceEvenWithoutTheTables) {
  if (IsValidCodePage(kGb18030CodePage)) GTEST_SKIP() << "code page 54936 is here";
  EXPECT_EQ(DecodePageBody("a\x81\x30\x81\x30"
                           "b",
                           ""),
            u"a\uFFFDb");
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
}  // namespace tamrel::win_host
