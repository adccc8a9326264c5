// The ASCII helper: case and blanks of protocol words, never the locale's.
#include "host/ascii.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

TEST(AsciiTest, LowersOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLowered(std::string_view("Content-TYPE: X-GZip09@[`{")),
            "content-type: x-gzip09@[`{");
  // UTF-8 bytes and other letters stay as they are.
  EXPECT_EQ(AsciiLowered(std::string_view("\xC3\x84\xE6\x97\xB6")), "\xC3\x84\xE6\x97\xB6");
  EXPECT_EQ(AsciiLowered(std::wstring_view(L"LocalHost\u00C4\u0130")), L"localhost\u00C4\u0130");
}

TEST(AsciiTest, ComparesWithoutRegardToCase) {
  const struct {
    std::string_view a, b;
    bool equal;
  } rows[] = {
      {"gzip", "GZip", true},
      {"", "", true},
      {"gzip", "gzi", false},
      {"gzip", "gzip ", false},
      {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: not ASCII
      {"[", "{", false},
      {"@", "`", false},
  };
  for (const auto& row : rows) EXPECT_EQ(EqualsIgnoringCase(row.a, row.b), row.equal) << row.a;
  EXPECT_TRUE(EqualsIgnoringCase(std::wstring_view(L"LOCALHOST"), std::wstring_view(L"localhost")));
}

TEST(AsciiTest, TrimsBlanksAtBothEnds) {
  EXPECT_EQ(Trimmed(" \t gzip \t"), "gzip");
  EXPECT_EQ(Trimmed("a b"), "a b");
  EXPECT_EQ(Trimmed(" \t "), "");
  EXPECT_EQ(Trimmed(""), "");
  EXPECT_EQ(Trimmed("\r\nutf-8\r\n"), "\r\nutf-8\r\n");  // line ends are not blanks
  EXPECT_EQ(Trimmed("\r\nutf-8 \n", " \t\r\n"), "utf-8");
}

}  // namespace
}  // namespace tamrel
