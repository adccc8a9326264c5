// The program's start: the helper that holds the right to set the clock,
// the platform, the application, and frmMain.
#include <QApplication>

#include "host/linux/clock_requester.h"
#include "panel/linux/font_config_warm_up.h"
#include "panel/linux/frm_main.h"
#include "panel/linux/x11_platform.h"

int main(int argc, char* argv[]) {
  // Setting the clock means asking tamrel-clock. It is started on the main
  // thread, since it dies with the thread that started it, and gets ready
  // while the window comes up.
  tamrel::linux_host::ClockRequester clockHelper = tamrel::linux_host::StartClockHelper();
  tamrel::panel::PreferX11Platform();
  // Fonts load while the application connects to the display.
  tamrel::panel::FontConfigWarmUp fontConfig;
  QApplication app(argc, argv);
  fontConfig.Wait();
  tamrel::panel::FrmMain frmMain(clockHelper.Setting());
  frmMain.Start();
  return QApplication::exec();
}
