// The rules by which both windows fit a label's text: the box grown to the
// face's line and ink, the line shown on one line, and the reader's lines.
#include "panel/label_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/reader_lines.h"

namespace tamrel::layout {
namespace {

// HeightHolding picks the smallest height from the minimum up that holds both line and ink, or
// nothing if the maximum is too small. The loop then places the line with LineTop and checks the
// ink against the box edges, so the two functions must agree on where the line sits.
TEST(LabelFitTest, TheBoxHoldsTheFacesLineAndInkCentred) {
  struct Row {
    const char* what;
    LineMetrics line;
    int minHeight, maxHeight;
    std::optional<int> height;
  };
  // In the row with ink above the line, the baseline is 8 below the line's top and the ink reaches
  // 11 above the baseline, so 3 units stick out. Centring shares spare height between both sides,
  // so the box needs 10 + 2 * 3 = 16. With ink 5 below, height 18 puts the line's top at 4, the
  // baseline at 12 and the last ink row at 17.
  const Row rows[] = {
      // The header at 96 dpi: 12 px asked, a CJK serif face needs 17.
      {"a face taller than the box", {17, 14, -11, 1}, 12, 23, 17},
      {"a face that fits as it is", {10, 8, -7, 2}, 12, 23, 12},
      // Ink above the line (accents) pushes the box beyond the line.
      {"ink above the line", {10, 8, -11, 2}, 1, 23, 16},
      {"ink below the line", {10, 8, -7, 5}, 1, 23, 18},
      {"no room for the line", {17, 14, -11, 1}, 12, 16, std::nullopt},
      {"no room at all", {17, 14, -11, 1}, 12, 3, std::nullopt},
      {"a zero minimum starts at one", {1, 1, -1, -1}, 0, 5, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto height = HeightHolding(row.line, row.minHeight, row.maxHeight);
    EXPECT_EQ(height, row.height);
    // Without a height there is no box to place the line in.
    if (!height) continue;
    const double baseline = LineTop(row.line, *height) + row.line.ascent;
    EXPECT_GE(baseline + row.line.inkTop, 0);
    // Rows count from 0, so the last one inside the box is height - 1.
    EXPECT_LE(baseline + row.line.inkBottom, *height - 1);
    EXPECT_GE(LineTop(row.line, *height), 0);
  }
}

TEST(LabelFitTest, ABoxGrowsAboutItsMiddleAndStaysWithin) {
  struct Row {
    const char* what;
    Box box;
    int height;
    Box within;
    Box grown;
  };
  // Only the top and height change. Growing 12 to 20 from top 2 would start at -2, so the top is
  // held at 1. Growing 8 to 16 from top 14 would span 10 to 26, past the room's end at 1 + 23 =
  // 24, so the top moves up to 8.
  const Row rows[] = {
      {"tall enough already", {2, 8, 245, 12}, 10, {1, 1, 247, 23}, {2, 8, 245, 12}},
      {"grown about the middle", {2, 8, 245, 12}, 17, {1, 1, 247, 23}, {2, 6, 245, 17}},
      {"kept below the top", {2, 2, 245, 12}, 20, {1, 1, 247, 23}, {2, 1, 245, 20}},
      {"kept above the bottom", {2, 14, 245, 8}, 16, {1, 1, 247, 23}, {2, 8, 245, 16}},
      {"as tall as the room", {2, 8, 245, 12}, 23, {1, 1, 247, 23}, {2, 1, 245, 23}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(GrownBox(row.box, row.height, row.within), row.grown);
  }
}

// Sizes are tried downwards from the first: 9, 8.5, then 8.0, the first at or below 8.2.
TEST(LabelFitTest, LargestFittingStepsDownToTheFloor) {
  EXPECT_EQ(LargestFitting(9, 7, 0.5, [](double size) { return size <= 8.2; }), 8.0);
  EXPECT_EQ(LargestFitting(9, 7, 0.5, [](double) { return true; }), 9.0);
  // The floor comes back even when it does not fit, so a caller cannot tell from the result alone
  // that the text fits.
  EXPECT_EQ(LargestFitting(9, 7, 0.5, [](double) { return false; }), 7.0);
  EXPECT_EQ(LargestFitting(12, 8, 1, [](double size) { return size == 8; }), 8.0);
}

// Unlike LargestFitting, LargestLegible gives nullopt when even the floor fails. Steps are half a
// point: from 12 with a limit of 10.9 it passes 11.5 and 11 and stops at 10.5.
TEST(LabelFitTest, ALineFontStopsAtTheLegibleFloor) {
  struct Row {
    const char* what;
    double from;
    bool (*fits)(double);
    std::optional<double> points;
  };
  const Row rows[] = {
      {"fits as asked", 9, [](double) { return true; }, 9.0},
      {"half a point smaller", 9, [](double p) { return p <= 8.5; }, 8.5},
      {"between two steps", 9, [](double p) { return p <= 8.2; }, 8.0},
      {"only at the floor", 9, [](double p) { return p <= kFloorPoints; }, kFloorPoints},
      {"not even at the floor", 9, [](double p) { return p < kFloorPoints; }, std::nullopt},
      {"a larger default", 12, [](double p) { return p <= 10.9; }, 10.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(LargestLegible(row.from, row.fits), row.points);
  }
}

TEST(LabelFitTest, TheLinesToFitAreTheLongestFormsInTheWidestDigit) {
  const std::u16string start(kStartNetworkLine);
  // The comparison covers order as well as content; the checks below rely on the all-digit form at
  // index 1 and the start text at the back.
  EXPECT_EQ(LinesToFit(u'8'), (std::vector<std::u16string>{u"2026年12月28日 20时08分08秒",
                                                           u"8888年88月88日 88时88分88秒",
                                                           u"2026年06月03日 20时08分08秒", start}));
  // A face whose widest digit is 0 (or any other) gets that digit throughout.
  EXPECT_EQ(LinesToFit(u'0')[1], u"0000年00月00日 00时00分00秒");
  EXPECT_EQ(LinesToFit(u'0').back(), start);

  struct Row {
    const char* what;
    double advances[10];
    char16_t widest;
  };
  // A later digit must be strictly wider to win, so 3 beats 7 when both measure 7. Advances stay
  // fractional: cut to whole numbers, the 5.5 of the last row would tie with 5 and give 0.
  const Row rows[] = {
      {"all alike: the lowest", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, u'0'},
      {"one wider", {6, 5, 6, 6, 7, 6, 6, 6, 6, 6}, u'4'},
      {"a tie: the lower", {5, 5, 5, 7, 5, 5, 5, 7, 5, 5}, u'3'},
      {"the last", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5.5}, u'9'},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(WidestDigit([&](char16_t d) { return row.advances[d - u'0']; }), row.widest);
  }
}

// A width of 167.5 in 169 leaves 1.5 spare and passes; 167.6 leaves 1.4 and fails, as does a line
// exactly as wide as its box.
TEST(LabelFitTest, ALineShowsWholeWithAMarginAtTheEdge) {
  EXPECT_TRUE(ShowsWhole(160, 169));
  EXPECT_TRUE(ShowsWhole(167.5, 169));
  EXPECT_FALSE(ShowsWhole(167.6, 169));
  EXPECT_FALSE(ShowsWhole(169, 169));
}

// A page may break a line inside the text cut out of it: the label shows it
// on its one line, each break a space, so none of it falls outside the box.
TEST(LabelFitTest, ACaptionShowsOnOneLine) {
  struct Row {
    const char* what;
    std::u16string caption;
    std::u16string shown;
  };
  // Ten units too long, with a break at index 3: the result is three letters, a space and
  // kShownCaptionUnits - 4 letters, exactly the bound.
  std::u16string longBroken(kShownCaptionUnits + 10, u'x');
  longBroken[3] = u'\n';
  const Row rows[] = {
      {"a panel line", u"2026年12月25日 06时00分02秒", u"2026年12月25日 06时00分02秒"},
      {"line feed", u"2026年12\n月25日 06时00分02秒", u"2026年12 月25日 06时00分02秒"},
      {"CR LF is one break", u"2026年\r\n12月25日", u"2026年 12月25日"},
      {"lone CR", u"a\rb", u"a b"},
      {"LF CR is two", u"a\n\rb", u"a  b"},
      {"every kind of break", u"a\vb\fc\u0085d\u2028e\u2029f", u"a b c d e f"},
      {"breaks at both ends", u"\n2026年\n", u" 2026年 "},
      {"a tab stays", u"a\tb", u"a\tb"},
      {"empty", u"", u""},
      {"bounded first", longBroken, u"xxx " + std::u16string(kShownCaptionUnits - 4, u'x')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(ShownLine(row.caption) == row.shown);
  }
}

TEST(ReaderLinesTest, EachLineIsItsCaptionWithItsValueTheNetworkLineFirst) {
  // Stops the test here on a wrong count, since the checks below index entries 0 to 2.
  ASSERT_EQ(kReaderLines.size(), 3u);
  EXPECT_TRUE(ReaderText(kReaderLines[0], u"2026年12月25日 06时00分02秒") ==
              u"网络时间：2026年12月25日 06时00分02秒");
  // The value follows the same break rule as the label, so CR LF is heard as one space.
  EXPECT_TRUE(ReaderText(kReaderLines[1], u"2026年12\r\n月25日") == u"电脑时间：2026年12 月25日");
  EXPECT_TRUE(ReaderText(kReaderLines[1], u"") == u"电脑时间：");
  EXPECT_TRUE(ReaderText(kReaderLines[2], ControlNamed("Label5").text) ==
              u"Tamrel 网络校时 · 按 Esc 退出");
  // Every control that shows text is heard once, and no shape is.
  std::size_t labels = 0;
  for (const Control& control : kControls)
    if (control.kind == Kind::Label) ++labels;
  std::size_t heard = 0;
  for (const ReaderLine& line : kReaderLines) {
    // A line with a caption speaks for two labels, the caption's and the value's; one without
    // speaks for its value alone.
    heard += line.caption.empty() ? 1u : 2u;
    EXPECT_EQ(ControlNamed(line.value).kind, Kind::Label);
  }
  EXPECT_EQ(heard, labels);
}

}  // namespace
}  // namespace tamrel::layout
