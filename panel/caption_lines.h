// The panel's lines as every platform's window keeps them: each caption
// exactly as written, however long, since the tick compares them; the
// window is told of each write and shows what fits. Standard C++ only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sync/panel_lines.h"

namespace tamrel::panel {

class CaptionLines final : public PanelLines {
 public:
  // Called after every write with the whole caption.
  using Shown = std::function<void(Label, std::u16string_view caption)>;

  // `pump` handles the window's waiting events (the platform's loop).
  CaptionLines(Shown shown, std::function<void()> pump);

  std::u16string Caption(Label label) const override;
  void SetCaption(Label label, std::u16string_view text) override;
  void PumpEvents() override;

 private:
  Shown shown_;
  std::function<void()> pump_;
  std::u16string label1_;
  std::u16string label2_;
};

}  // namespace tamrel::panel
