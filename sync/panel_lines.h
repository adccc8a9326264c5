// The panel's two lines, which the pass writes and the tick compares, and
// the window's events, which are handled between passes.
#pragma once

#include <string>
#include <string_view>

namespace tamrel {

// The two labels whose captions the core reads and writes.
enum class Label {
  Label1,  // the network line
  Label2,  // the computer line
};

class PanelLines {
 public:
  PanelLines() = default;
  PanelLines(const PanelLines&) = delete;
  PanelLines& operator=(const PanelLines&) = delete;
  virtual ~PanelLines() = default;

  // Exactly the text last written to `label`, however long.
  virtual std::u16string Caption(Label label) const = 0;
  // Writes a label's caption whole; how much of it shows is the window's
  // affair.
  virtual void SetCaption(Label label, std::u16string_view text) = 0;

  // Handles waiting window events (paints, key presses) and returns.
  // May end the program (Esc), in which case it does not return.
  virtual void PumpEvents() = 0;
};

}  // namespace tamrel
