// The captions on every platform: kept whole for the comparison, and the
// bounded prefix that each window draws of them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "panel/caption_lines.h"
#include "panel/layout.h"

namespace tamrel::panel {
namespace {

constexpr std::size_t kShown = layout::kShownCaptionUnits;

TEST(CaptionLinesTest, KeepsEachCaptionExactlyAsWrittenAndShowsItWhole) {
  std::vector<std::pair<Label, std::u16string>> shown;
  int pumps = 0;
  CaptionLines lines(
      [&](Label label, std::u16string_view caption) { shown.emplace_back(label, caption); },
      [&] { ++pumps; });
  EXPECT_EQ(lines.Caption(Label::Label1), u"");
  std::u16string huge(1 << 20, u'日');
  huge.back() = 0xD83D;  // even a broken pair at the end stays
  lines.SetCaption(Label::Label1, huge);
  lines.SetCaption(Label::Label2, u" 2026年12月22日 ");
  EXPECT_TRUE(lines.Caption(Label::Label1) == huge);
  EXPECT_EQ(lines.Caption(Label::Label2), u" 2026年12月22日 ");
  lines.SetCaption(Label::Label1, u"");
  EXPECT_EQ(lines.Caption(Label::Label1), u"");

  // The window is told of every write, in order, with the whole caption.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(shown[0] == std::make_pair(Label::Label1, huge));
  EXPECT_TRUE(shown[1] == std::make_pair(Label::Label2, std::u16string(u" 2026年12月22日 ")));
  EXPECT_TRUE(shown[2] == std::make_pair(Label::Label1, std::u16string()));
  EXPECT_EQ(pumps, 0);
  lines.PumpEvents();
  EXPECT_EQ(pumps, 1);
}

TEST(ShownPartTest, ABoundedPrefixThatNeverSplitsAPair) {
  struct Row {
    const char* what;
    std::u16string caption;
    std::size_t shown;
  };
  std::u16string pairAcross(kShown + 1, u'x');
  pairAcross[kShown - 1] = 0xD83D;
  pairAcross[kShown] = 0xDE00;
  std::u16string pairInside(kShown + 5, u'x');
  pairInside[kShown - 2] = 0xD83D;
  pairInside[kShown - 1] = 0xDE00;
  std::u16string highLast(kShown, u'x');
  highLast.back() = 0xD83D;  // nothing cut, so nothing to mend
  const Row rows[] = {
      {"empty", u"", 0},
      {"a panel line", u"2026年12月22日 00时15分57秒", 21},
      {"exactly the bound", std::u16string(kShown, u'x'), kShown},
      {"one over", std::u16string(kShown + 1, u'x'), kShown},
      {"a megabyte", std::u16string(1 << 20, u'x'), kShown},
      {"a pair across the cut", pairAcross, kShown - 1},
      {"a pair just inside", pairInside, kShown},
      {"a lone high half, uncut", highLast, kShown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::u16string_view shown = layout::ShownPart(row.caption);
    EXPECT_EQ(shown.size(), row.shown);
    EXPECT_TRUE(shown == std::u16string_view(row.caption).substr(0, row.shown));
  }
}

}  // namespace
}  // namespace tamrel::panel
