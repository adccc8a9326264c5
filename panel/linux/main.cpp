// The program's start: the helper that holds the right to set the clock,
// the ways out, the platform, the application, and frmMain.
#include <QApplication>
#include <cstdlib>

#include "host/linux/clock_requester.h"
#include "host/linux/standard_descriptors.h"
#include "panel/linux/font_config_warm_up.h"
#include "panel/linux/frm_main.h"
#include "panel/linux/program_end.h"
#include "panel/linux/x11_platform.h"

namespace {

// The program takes no command line, and Qt gets none either: options such
// as -platform or -display would otherwise take the panel off the screen.
// The name stays fixed, as Qt makes the window's class from it.
int qtArgc = 1;
char qtName[] = "tamrel";
char* qtArgv[] = {qtName, nullptr};

}  // namespace

int main() {
  // Before anything opens a file, so nothing lands on 0, 1 or 2.
  tamrel::linux_host::OpenClosedStandardDescriptors();
  // Setting the clock means asking tamrel-clock. It is started (and
  // started again, should it be lost) on the main thread, since it dies
  // with the thread that started it, and gets ready while the window comes
  // up.
  tamrel::linux_host::ClockHelperLink clockHelper;
  tamrel::panel::EndOnTerminationSignals();
  tamrel::panel::PreferX11Platform();
  // Fonts load while the application connects to the display.
  tamrel::panel::FontConfigWarmUp fontConfig;
  tamrel::panel::DisplayOrExit display;
  QApplication app(qtArgc, qtArgv);
  display.Opened();
  tamrel::panel::EndOnDisplayLoss();
  tamrel::panel::EndOnQuitRequest(app);
  fontConfig.Wait();
  tamrel::panel::FrmMain frmMain(clockHelper.Setting());
  tamrel::panel::KeepOffTaskbar(frmMain);
  frmMain.Start();
  // Only a way out ends the event loop, and each ends the process itself;
  // should it return all the same, nothing is unwound on the way.
  std::_Exit(QApplication::exec());
}
