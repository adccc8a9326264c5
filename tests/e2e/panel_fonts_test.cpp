// The labels' fonts on Qt's offscreen platform, under whatever fontconfig
// configuration the run is given (the machine's, or one with a single
// Chinese face): the chosen faces hold the Chinese, the sizes step down to
// fit and never below the floor, and the header's box holds its ink.
#include "panel/linux/panel_fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <algorithm>
#include <string>

namespace tamrel::panel {
namespace {

const QString kChinese = QStringLiteral("网络时间：电脑时间：年月日时分秒正在与服务器校准");

double Reach(const QFont& font, const QString& line) {
  const QFontMetricsF metrics(font);
  return std::max(metrics.horizontalAdvance(line), metrics.tightBoundingRect(line).right());
}

TEST(PanelFontsTest, ChineseFamiliesHoldTheTextAndPreferTheSimplifiedMember) {
  const QStringList families = ChineseFamilies({QStringLiteral("sans-serif")}, kChinese);
  ASSERT_FALSE(families.isEmpty()) << "no Chinese face in this configuration";
  for (const QString& family : families) {
    SCOPED_TRACE(family.toStdString());
    EXPECT_FALSE(family.startsWith(QStringLiteral("DejaVu")));  // no Chinese in it
    EXPECT_FALSE(family.endsWith(QStringLiteral(" JP")) &&
                 families.contains(family.chopped(3) + QStringLiteral(" SC")));
  }
  // Qt knows the family by the name fontconfig gives.
  QFont font;
  font.setFamilies({families.front()});
  EXPECT_EQ(QFontInfo(font).family(), families.front());
}

TEST(PanelFontsTest, WidestLinesAreThePanelsLongestFormsWithTheWidestDigit) {
  const QFont font;
  const QStringList lines = WidestLines(font);
  EXPECT_TRUE(lines.contains(QStringLiteral("2026年12月28日 20时08分08秒")));
  EXPECT_TRUE(lines.contains(QStringLiteral("2026年06月03日 20时08分08秒")));  // a page's form
  EXPECT_TRUE(lines.contains(QStringLiteral("正在与网络服务器校准时间...")));
  double widest = 0;
  for (const QString& line : lines) widest = std::max(widest, Reach(font, line));
  // Whichever digit a real line has in each place, it is no wider.
  for (char16_t d = u'0'; d <= u'9'; ++d) {
    QString line = QStringLiteral("2026年12月28日 20时08分08秒");
    for (QChar& c : line) {
      if (c.isDigit()) c = QChar(d);
    }
    EXPECT_LE(Reach(font, line), widest) << "digit " << static_cast<char>(d);
  }
}

TEST(PanelFontsTest, LineFontStepsDownToFitButNotBelowTheFloor) {
  const QStringList families = ChineseFamilies({QStringLiteral("sans-serif")}, kChinese);
  struct Row {
    double width;
    bool fits;
  };
  // Label1's own width, tighter ones, and one nothing legible fits in.
  for (const Row row : {Row{169, true}, Row{150, true}, Row{40, false}}) {
    SCOPED_TRACE(row.width);
    const QFont font = FitLineFont(families, 9, row.width);
    EXPECT_LE(font.pointSizeF(), 9);
    EXPECT_GE(font.pointSizeF(), kFloorPoints);
    double widest = 0;
    for (const QString& line : WidestLines(font)) widest = std::max(widest, Reach(font, line));
    if (row.fits) {
      EXPECT_LT(widest, row.width);
      // Half a point larger would not have fitted, or it is the start size.
      QFont larger = font;
      larger.setPointSizeF(font.pointSizeF() + 0.5);
      double largerWidest = 0;
      for (const QString& line : WidestLines(larger))
        largerWidest = std::max(largerWidest, Reach(larger, line));
      EXPECT_TRUE(font.pointSizeF() == 9 || largerWidest + 1.5 > row.width);
    } else {
      EXPECT_EQ(font.pointSizeF(), kFloorPoints);
    }
  }
}

double WidestReach(const QFont& font) {
  double widest = 0;
  for (const QString& line : WidestLines(font)) widest = std::max(widest, Reach(font, line));
  return widest;
}

TEST(PanelFontsTest, AtTheFloorANarrowerFaceThatIsPresentIsTaken) {
  const QStringList present = ChineseFamilies({QStringLiteral("sans-serif")}, kChinese);
  QStringList byWidth = present;
  std::sort(byWidth.begin(), byWidth.end(), [](const QString& a, const QString& b) {
    QFont fa, fb;
    fa.setFamilies({a});
    fb.setFamilies({b});
    fa.setPointSizeF(kFloorPoints);
    fb.setPointSizeF(kFloorPoints);
    return WidestReach(fa) > WidestReach(fb);
  });
  if (byWidth.size() < 2)
    GTEST_SKIP() << "needs two Chinese faces: install the fonts tools/deps.sh lists";
  QFont wide, narrow;
  wide.setFamilies({byWidth.front()});
  narrow.setFamilies({byWidth.back()});
  wide.setPointSizeF(kFloorPoints);
  narrow.setPointSizeF(kFloorPoints);
  if (WidestReach(wide) - WidestReach(narrow) < 4)
    GTEST_SKIP()
        << "the Chinese faces here are alike in width: install the fonts tools/deps.sh lists";
  // Room for the narrow face at the floor, not for the wide one.
  const double width = (WidestReach(wide) + WidestReach(narrow)) / 2 + 1.5;
  const QFont font = FitLineFont({byWidth.front(), byWidth.back()}, 9, width);
  EXPECT_EQ(font.families().value(0), byWidth.back());
  EXPECT_LT(WidestReach(font), width);
}

TEST(PanelFontsTest, HeaderBoxHoldsTheInkOrTheSizeStepsDown) {
  const QString text = QStringLiteral("Tamrel 网络校时 · 按 Esc 退出");
  const QStringList credit = LookUpPanelFamilies().credit;
  for (const int room : {23, 16, 12}) {
    SCOPED_TRACE(room);
    const QFont font = PanelHeaderFont(credit, text, room);
    EXPECT_TRUE(font.bold());
    // A Chinese face, though not every face has the Latin "·".
    EXPECT_TRUE(
        ChineseFamilies({QStringLiteral("serif")}, text).contains(QFontInfo(font).family()));
    const auto height = HeightHolding(font, text, 12, room);
    if (font.pointSizeF() > kFloorPoints) {
      ASSERT_TRUE(height.has_value());
      EXPECT_LE(*height, room);
      const QFontMetricsF metrics(font);
      EXPECT_GE(*height, metrics.height());
    }
  }
  EXPECT_FALSE(HeightHolding(PanelHeaderFont(credit, text, 23), text, 1, 3).has_value());
}

}  // namespace
}  // namespace tamrel::panel
