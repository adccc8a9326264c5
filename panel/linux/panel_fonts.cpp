/*
 * Asks fontconfig which families can write the panel's Chinese text, then measures that text with
 * Qt to find the size that fits. SortedFonts ranks the faces, and ChineseFamilies filters them
 * into the lists that LookUpPanelFamilies returns. PanelLineFont and PanelHeaderFont take those
 * lists and search sizes through layout::LargestLegible, the first judging by width, the second by
 * height. An empty list is valid input for both: the font is then made without a family and Qt
 * chooses the face.
 */
#include "panel/linux/panel_fonts.h"

#include <fontconfig/fontconfig.h>

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <memory>

#include "panel/label_fit.h"
#include "panel/layout.h"

namespace tamrel::panel {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// From the CJK radicals on: ideographs, CJK punctuation, full-width forms.
constexpr uint kFirstChinese = 0x2E80;

// Characters below kFirstChinese pass unchecked, while 网 (U+7F51) and the full-width colon
// (U+FF1A) must be in the face. The charset still belongs to the pattern and is not freed here. A
// face without one is turned down.
bool HoldsChinese(FcPattern* font, const QList<uint>& codePoints) {
  FcCharSet* charset = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) return false;
  return std::all_of(codePoints.begin(), codePoints.end(), [charset](uint c) {
    return c < kFirstChinese || FcCharSetHasChar(charset, c);
  });
}

// Noto CJK, Source Han and AR PL come as one family per region; without
// rules of its own fontconfig may rank the Japanese one first. Plain
// suffixes, not a pattern: a regular expression would load its engine into
// every start for these six names.
QString SimplifiedMember(const QString& family, const QStringList& present) {
  // With "Noto Sans CJK JP", the base is "Noto Sans CJK" and the SC member is returned if present,
  // then the CN one, else the name unchanged. The order of the suffixes does not matter: a name
  // ending in " TW MBE" does not end in " TW".
  for (const char* region : {" JP", " KR", " TC", " HK", " TW", " TW MBE"}) {
    const QLatin1String suffix(region);
    if (!family.endsWith(suffix) || family.size() == suffix.size()) continue;
    const QString base = family.chopped(suffix.size());
    for (const char* simplified : {" SC", " CN"}) {
      const QString sibling = base + QLatin1String(simplified);
      if (present.contains(sibling)) return sibling;
    }
    return family;
  }
  return family;
}

// Families are appended in the order asked, which is their order of preference. The user's rules
// and then the defaults must be applied before the sort, which expects a completed pattern. The
// FcFalse keeps faces that add no new characters, since the caller does its own choosing. The
// result may be null.
std::unique_ptr<FcFontSet, FontSetDeleter> SortedFonts(const QStringList& asked) {
  const std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  for (const QString& family : asked) {
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
  }
  FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  return std::unique_ptr<FcFontSet, FontSetDeleter>(
      FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
}

// Pixels from the line's start to the end of its advance or of its ink,
// whichever is further.
double Reach(const QFontMetricsF& metrics, const QString& line) {
  return std::max(metrics.horizontalAdvance(line), metrics.tightBoundingRect(line).right());
}

double WidestReach(const QFont& font) {
  const QFontMetricsF metrics(font);
  double widest = 0;
  // The lines are made anew for each font, as the widest digit can differ from face to face.
  for (const QString& line : WidestLines(font)) widest = std::max(widest, Reach(metrics, line));
  return widest;
}

QFont MakeFont(const QString& family, double points, bool bold) {
  QFont font;
  if (!family.isEmpty()) font.setFamilies({family});
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Gives nothing when no size that was tried fits, which lets FitLineFont go on to other families.
std::optional<QFont> LargestFitting(const QString& family, double points, double width) {
  const auto size = layout::LargestLegible(points, [&](double candidate) {
    return layout::ShowsWhole(WidestReach(MakeFont(family, candidate, false)), width);
  });
  if (!size) return std::nullopt;
  return MakeFont(family, *size, false);
}

}  // namespace

QStringList ChineseFamilies(const QStringList& asked, const QString& text) {
  const auto sorted = SortedFonts(asked);
  if (!sorted) return {};
  const QList<uint> codePoints = text.toUcs4();
  QStringList families;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    // The string belongs to the pattern, which goes away with `sorted`, so it is copied here.
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(family));
    // A family appears once per face. The name is looked up first, so the characters are not
    // checked again for a family already taken.
    if (!families.contains(name) && HoldsChinese(sorted->fonts[i], codePoints)) families << name;
  }
  // A second pass, because the Simplified member may rank below its siblings and has to be in the
  // list to be found. JP, KR and SC members ranked in that order all become SC, kept once, in JP's
  // place.
  QStringList preferred;
  for (const QString& family : families) {
    const QString member = SimplifiedMember(family, families);
    if (!preferred.contains(member)) preferred << member;
  }
  return preferred;
}

QStringList WidestLines(const QFont& font) {
  const QFontMetricsF metrics(font);
  const char16_t widest =
      layout::WidestDigit([&](char16_t digit) { return metrics.horizontalAdvance(QChar(digit)); });
  QStringList lines;
  for (const std::u16string& line : layout::LinesToFit(widest)) lines << ToQString(line);
  return lines;
}

QFont FitLineFont(const QStringList& families, double points, double width) {
  // One empty name stands in for an empty list, so front() is valid and the loops below run once.
  const QStringList candidates = families.isEmpty() ? QStringList{QString()} : families;
  if (auto font = LargestFitting(candidates.front(), points, width)) return *font;
  // Still too wide at the floor: another face that is present may be
  // narrower.
  std::optional<QFont> best;
  for (const QString& family : candidates) {
    auto font = LargestFitting(family, points, width);
    // Only a strictly larger size replaces the best, so equal sizes keep fontconfig's ranking:
    // with fits of 8, 8.5 and 8.5 points the second family wins.
    if (font && (!best || font->pointSizeF() > best->pointSizeF())) best = font;
  }
  if (best) return *best;
  // Nothing fits even at the floor, so the line will be too wide whatever is chosen; the face that
  // overruns least is taken, the earlier one on a tie.
  QFont narrowest = MakeFont(candidates.front(), kFloorPoints, false);
  for (const QString& family : candidates) {
    const QFont font = MakeFont(family, kFloorPoints, false);
    if (WidestReach(font) < WidestReach(narrowest)) narrowest = font;
  }
  return narrowest;
}

// Ink is measured from the baseline, so its top is negative for anything above it, while the
// ascent is a positive distance.
layout::LineMetrics MeasureLine(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  const QRectF ink = metrics.tightBoundingRect(text);
  return {metrics.height(), metrics.ascent(), ink.top(), ink.bottom()};
}

std::optional<int> HeightHolding(const QFont& font, const QString& text, int minHeight,
                                 int maxHeight) {
  return layout::HeightHolding(MeasureLine(font, text), minHeight, maxHeight);
}

// Unlike FitLineFont this tries the first family only. The least height is 1 because only the
// upper limit matters here.
QFont FitHeaderFont(const QStringList& families, double points, bool bold, const QString& text,
                    int maxHeight) {
  const QString family = families.isEmpty() ? QString() : families.front();
  const auto size = layout::LargestLegible(points, [&](double candidate) {
    return HeightHolding(MakeFont(family, candidate, bold), text, 1, maxHeight).has_value();
  });
  return MakeFont(family, size.value_or(kFloorPoints), bold);
}

PanelFamilies LookUpPanelFamilies() {
  // Only the Chinese characters choose the families, and the lines' digits
  // do not change those: no face is loaded before the chosen one.
  QString shown = QStringLiteral("网络时间：电脑时间：");
  for (const std::u16string& line : layout::LinesToFit(u'0')) shown += ToQString(line);
  const QStringList songFaces = {ToQString(layout::kCreditFace), QStringLiteral("SimSun"),
                                 QStringLiteral("serif")};
  // Both members have the same type, so swapping these two calls would compile and give the lines
  // the Song faces.
  return {ChineseFamilies({QStringLiteral("sans-serif")}, shown),
          ChineseFamilies(songFaces, ToQString(layout::ControlNamed("Label5").text))};
}

// Measures with Qt, so unlike the lookup it needs the application to exist. kDefaultPoints is the
// upper limit: the font shrinks to fit but does not grow to fill the width.
QFont PanelLineFont(const QStringList& families, double lineWidth) {
  return FitLineFont(families, layout::kDefaultPoints, lineWidth);
}

QFont PanelHeaderFont(const QStringList& families, const QString& text, int maxHeight) {
  return FitHeaderFont(families, layout::kCreditPoints, true, text, maxHeight);
}

}  // namespace tamrel::panel
