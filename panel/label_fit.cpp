/*
 * Decides by plain arithmetic and text work how captions fit their labels. LinesToFit gives the
 * texts to measure, and ShowsWhole judges their widths. HeightHolding finds a height from the
 * measured metrics, to which GrownBox can enlarge a box.
 */
#include "panel/label_fit.h"

#include <algorithm>

#include "panel/layout.h"
#include "sync/time_texts.h"

namespace tamrel::layout {
namespace {

bool IsLineBreak(char16_t c) {
  return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

constexpr double kEdgeMargin = 1.5;

std::u16string WithDigit(std::u16string text, char16_t digit) {
  for (char16_t& c : text) {
    if (c >= u'0' && c <= u'9') c = digit;
  }
  return text;
}

}  // namespace

std::vector<std::u16string> LinesToFit(char16_t widestDigit) {
  // Two-digit months and days, and the widest hour the panel writes.
  const std::u16string time = FormatPanelTime({20, 8, 8});
  const std::u16string dates[] = {FormatPanelDate({2026, 12, 28}), u"2026年06月03日"};
  std::vector<std::u16string> lines;
  for (const std::u16string& date : dates) {
    for (std::u16string line : {date + u' ' + time, WithDigit(date + u' ' + time, widestDigit)}) {
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
  }
  lines.emplace_back(kStartNetworkLine);
  return lines;
}

// A label 169 pixels wide takes a reach of up to 167.5.
bool ShowsWhole(double reach, double width) { return reach + kEdgeMargin <= width; }

double LineTop(const LineMetrics& line, int boxHeight) { return (boxHeight - line.height) / 2; }

std::optional<int> HeightHolding(const LineMetrics& line, int minHeight, int maxHeight) {
  for (int height = minHeight < 1 ? 1 : minHeight; height <= maxHeight; ++height) {
    const double baseline = LineTop(line, height) + line.ascent;
    const bool lineInside = line.height <= height;
    // Pixel rows run from 0 to height - 1. With height 15, ascent 12 and ink from -13 to 3,
    // heights 15 and 16 cut the top; 17 puts the baseline at 13 and the ink on rows 0 to 16.
    const bool inkInside = baseline + line.inkTop >= 0 && baseline + line.inkBottom <= height - 1;
    if (lineInside && inkInside) return height;
  }
  return std::nullopt;
}

Box GrownBox(Box box, int height, const Box& within) {
  const int missing = height - box.height;
  if (missing > 0) {
    // An odd pixel goes below: growing 17 to 20 moves the top up 1 and the bottom down 2.
    box.top -= missing / 2;
    box.height = height;
  }
  if (box.top < within.top) box.top = within.top;
  // Checked last, so a box taller than `within` keeps its bottom inside and sticks out above.
  if (box.top + box.height > within.top + within.height)
    box.top = within.top + within.height - box.height;
  return box;
}

std::u16string ShownLine(std::u16string_view caption) {
  const std::u16string_view shown = ShownPart(caption);
  std::u16string line;
  line.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!IsLineBreak(shown[i])) {
      line.push_back(shown[i]);
      continue;
    }
    // Skips the LF, so CR LF yields one space; LF CR yields two.
    if (shown[i] == u'\r' && i + 1 < shown.size() && shown[i + 1] == u'\n') ++i;
    line.push_back(u' ');
  }
  return line;
}

}  // namespace tamrel::layout
