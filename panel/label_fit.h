// How a label's text fits its box, on every platform: the box grows to the
// face's real height, and a caption is shown on one line. Each window only
// measures its face and draws where these say. Standard C++ only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrel::layout {

// A face's line and one text's ink, measured by the window in device
// pixels. The ink is reckoned from the baseline, downwards positive.
struct LineMetrics {
  double height;  // the face's line: ascent and descent
  double ascent;
  double inkTop;     // the highest ink, usually negative
  double inkBottom;  // the lowest ink
};

struct Box {
  int left, top, width, height;
  friend bool operator==(const Box&, const Box&) = default;
};

// Where the line's top stands in a box `boxHeight` high: centred, so that a
// face taller than the box loses as little above as below.
double LineTop(const LineMetrics& line, int boxHeight);

// The least height from `minHeight` to `maxHeight` of a box that holds the
// whole line and all of its ink, the line placed by LineTop; nullopt when
// none does.
std::optional<int> HeightHolding(const LineMetrics& line, int minHeight, int maxHeight);

// `box` grown about its middle to `height` when it is lower (never shrunk),
// then shifted to stay inside `within`.
Box GrownBox(Box box, int height, const Box& within);

// The largest size from `from` down to `floor`, in steps of `step`, at
// which `fits(size)` holds; `floor` when none does.
template <typename Fits>
double LargestFitting(double from, double floor, double step, Fits fits) {
  for (double size = from; size >= floor - 1e-9; size -= step) {
    if (fits(size)) return size;
  }
  return floor;
}

// What a one-line label shows of a caption: its bounded part (ShownPart),
// with every line break (CR LF counting as one) written as a space, so the
// whole text stays on the label's one line, readable, where several lines
// would be cut by the box.
std::u16string ShownLine(std::u16string_view caption);

}  // namespace tamrel::layout
