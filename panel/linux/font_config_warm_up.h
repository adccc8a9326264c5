// Fontconfig reads its whole configuration and every font cache the first
// time a font is asked for, some milliseconds of the start, and ranking the
// faces for the panel's fonts takes more. A thread of its own can do both
// while the application is still connecting to the display.
#pragma once

#include <pthread.h>

#include "panel/linux/panel_fonts.h"

namespace tamrel::panel {

class FontConfigWarmUp {
 public:
  // Starts loading fontconfig's default configuration, then looking up the
  // panel's families, on a thread, to run alongside the application's
  // connection to the display.
  FontConfigWarmUp();
  // Waits for the thread, as Wait does.
  ~FontConfigWarmUp();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  // Returns the panel's families once the thread is done. Call before the
  // first font is used, so Qt finds the configuration made rather than
  // loading a second one alongside. Should fontconfig fail to load, the
  // families are empty and Qt's own fallback chooses.
  const PanelFamilies& Wait();

 private:
  static void* Run(void* self);

  PanelFamilies families_;
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace tamrel::panel
