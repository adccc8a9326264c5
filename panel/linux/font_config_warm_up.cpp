#include "panel/linux/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace tamrel::panel {

// FcInit loads the same default configuration that Qt's font database
// asks for with its own FcInit, which then finds it made.
FontConfigWarmUp::FontConfigWarmUp()
    : thread_([this] {
        if (FcInit()) families_ = LookUpPanelFamilies();
      }) {}

FontConfigWarmUp::~FontConfigWarmUp() { Wait(); }

const PanelFamilies& FontConfigWarmUp::Wait() {
  if (thread_.joinable()) thread_.join();
  return families_;
}

}  // namespace tamrel::panel
