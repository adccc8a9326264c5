// Fontconfig reads its whole configuration and every font cache the first
// time a font is asked for, some milliseconds of the start. A thread of its
// own can do that while the application is still connecting to the display.
#pragma once

#include <thread>

namespace tamrel::panel {

class FontConfigWarmUp {
 public:
  // Starts loading fontconfig's default configuration on a thread, to run
  // alongside the application's connection to the display.
  FontConfigWarmUp();
  // Waits for the thread, as Wait does.
  ~FontConfigWarmUp();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  // Returns once the configuration is loaded (or failed to load; Qt then
  // tries again itself). Call before the first font is used, so Qt finds
  // the configuration made rather than loading a second one alongside.
  void Wait();

 private:
  std::thread thread_;
};

}  // namespace tamrel::panel
