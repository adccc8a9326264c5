// Which charset a Content-Type picks: one rule, one table, on every
// platform.
#include "host/page_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tamrel {
namespace {

TEST(PageCharsetTest, Utf8OnlyForItsLabels) {
  struct Row {
    std::string_view contentType;
    bool utf8;  // else GBK
  };
  const Row rows[] = {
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
  for (const Row& row : rows) {
    EXPECT_EQ(PageCharsetOf(row.contentType), row.utf8 ? PageCharset::Utf8 : PageCharset::Gbk)
        << "Content-Type: " << row.contentType;
  }
}

}  // namespace
}  // namespace tamrel
