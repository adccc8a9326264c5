/*
 * Works out where a label's line stands, how high its box must be and what one line it shows.
 * HeightHolding tries heights against LineTop, GrownBox fits a box of a given height into its
 * surroundings, and ShownLine flattens the caption.
 */
#include "panel/label_fit.h"

#include "panel/layout.h"

namespace tamrel::layout {
namespace {

bool IsLineBreak(char16_t c) {
  return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

}  // namespace

double LineTop(const LineMetrics& line, int boxHeight) { return (boxHeight - line.height) / 2; }

std::optional<int> HeightHolding(const LineMetrics& line, int minHeight, int maxHeight) {
  for (int height = minHeight < 1 ? 1 : minHeight; height <= maxHeight; ++height) {
    const double baseline = LineTop(line, height) + line.ascent;
    const bool lineInside = line.height <= height;
    // Each added pixel lowers the centred baseline by only half: from 17, with line height 17,
    // ascent 14 and ink from -13 to 4, the search stops at 21.
    const bool inkInside = baseline + line.inkTop >= 0 && baseline + line.inkBottom <= height - 1;
    if (lineInside && inkInside) return height;
  }
  return std::nullopt;
}

Box GrownBox(Box box, int height, const Box& within) {
  const int missing = height - box.height;
  if (missing > 0) {
    box.top -= missing / 2;
    box.height = height;
  }
  if (box.top < within.top) box.top = within.top;
  // Checked last, so a box higher than `within` keeps its bottom inside and sticks out above.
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
    if (shown[i] == u'\r' && i + 1 < shown.size() && shown[i + 1] == u'\n') ++i;
    line.push_back(u' ');
  }
  return line;
}

}  // namespace tamrel::layout
