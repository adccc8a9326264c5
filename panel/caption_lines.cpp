/*
 * Stores the two captions and forwards writes and event pumping to callbacks, either of which may
 * be empty.
 */
#include "panel/caption_lines.h"

#include <utility>

namespace tamrel::panel {

CaptionLines::CaptionLines(Shown shown, std::function<void()> pump)
    : shown_(std::move(shown)), pump_(std::move(pump)) {}

std::u16string CaptionLines::Caption(Label label) const {
  return label == Label::Label1 ? label1_ : label2_;
}

void CaptionLines::SetCaption(Label label, std::u16string_view text) {
  std::u16string& caption = label == Label::Label1 ? label1_ : label2_;
  caption.assign(text);
  // Told after storing, so a callback that asks Caption gets the new text.
  if (shown_) shown_(label, caption);
}

void CaptionLines::PumpEvents() {
  if (pump_) pump_();
}

}  // namespace tamrel::panel
