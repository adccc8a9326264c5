// How a label's text fits its box, on every platform: which lines must fit
// and down to what size, the box grown to the face's real height, and a
// caption shown on one line. Each window only measures its face and draws
// where these say. Standard C++ only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Below this the lines are no longer legible on a 96-dpi screen.
inline constexpr double kFloorPoints = 7.0;
// Sizes are tried in half points: finer steps are lost to hinting.
inline constexpr double kPointStep = 0.5;

// The largest size in points from `from` down to kFloorPoints, in steps of
// kPointStep, at which `fits(points)` holds; nullopt when not even the
// floor does.
template <typename Fits>
std::optional<double> LargestLegible(double from, Fits fits) {
  const double size = LargestFitting(from, kFloorPoints, kPointStep, fits);
  if (!fits(size)) return std::nullopt;
  return size;
}

// The digit whose `advance(digit)` is widest, the lowest of equals.
template <typename Advance>
char16_t WidestDigit(Advance advance) {
  char16_t widest = u'0';
  for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
    if (advance(digit) > advance(widest)) widest = digit;
  }
  return widest;
}

// The texts Label1 and Label2 must show whole: the longest date and time
// the panel writes and the zero-padded date a time page writes, each as
// written and with `widestDigit` in every digit's place, and the start text.
std::vector<std::u16string> LinesToFit(char16_t widestDigit);

// Whether a line whose advance or ink reaches `reach` pixels from its start
// shows whole in a label `width` pixels wide. A margin keeps ink off the
// last column, which rounding at a fractional scale could otherwise reach.
bool ShowsWhole(double reach, double width);

// What a one-line label shows of a caption: its bounded part (ShownPart),
// with every line break (CR LF counting as one) written as a space, so the
// whole text stays on the label's one line, readable, where several lines
// would be cut by the box.
std::u16string ShownLine(std::u16string_view caption);

}  // namespace tamrel::layout
