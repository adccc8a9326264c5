// What a screen reader is given of the panel, on every platform: one object
// per line, the caption with the value it names, the network line first.
// The window's own name stays its title. Standard C++ only.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "panel/layout.h"

namespace tamrel::layout {

// Names of controls in kControls; a line without a caption is its value
// alone.
struct ReaderLine {
  std::string_view caption;
  std::string_view value;
};

// In the order a reader walks them: the two times, then the header, which
// tells how to leave.
inline constexpr std::array<ReaderLine, 3> kReaderLines = {{
    {"Label3", "Label1"},
    {"Label4", "Label2"},
    {"", "Label5"},
}};
static_assert([] {
  for (const ReaderLine& line : kReaderLines) {
    if (!line.caption.empty()) ControlNamed(line.caption);
    ControlNamed(line.value);
  }
  return true;
}());

// A line as the reader hears it: the caption's text, then `value` as the
// label shows it (ShownLine).
std::u16string ReaderText(const ReaderLine& line, std::u16string_view value);

}  // namespace tamrel::layout
