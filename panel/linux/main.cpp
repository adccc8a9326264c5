// The program's start: the split that keeps the right to set the clock
// apart, the platform, the application, and frmMain.
#include <QApplication>
#include <optional>

#include "host/linux/clock_split.h"
#include "panel/linux/font_config_warm_up.h"
#include "panel/linux/frm_main.h"
#include "panel/linux/x11_platform.h"

namespace {

// Once the parent holds the right, setting the clock means asking it.
tamrel::linux_host::ClockSetting RequestedClockSetting(
    tamrel::linux_host::ClockRequester& parent) {
  return {[&parent](const tamrel::DateValue& date) { return parent.RequestSetDate(date); },
          [&parent](const tamrel::TimeValue& time) { return parent.RequestSetTime(time); }};
}

}  // namespace

int main(int argc, char* argv[]) {
  // First, before any Qt object: a process that holds the right to set the
  // clock splits, and only a parent that does nothing else keeps the right.
  std::optional<tamrel::linux_host::ClockRequester> clockParent =
      tamrel::linux_host::SplitOffClockRight();
  tamrel::panel::PreferX11Platform();
  // Fonts load while the application connects to the display.
  tamrel::panel::FontConfigWarmUp fontConfig;
  QApplication app(argc, argv);
  fontConfig.Wait();
  tamrel::panel::FrmMain frmMain(clockParent ? RequestedClockSetting(*clockParent)
                                             : tamrel::linux_host::LocalClockSetting());
  frmMain.Start();
  return QApplication::exec();
}
