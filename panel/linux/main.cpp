// The program's start: the helper that holds the right to set the clock
// (and, started with rights, giving them up), the ways out, the platform,
// the application, the core's port, and frmMain.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "host/linux/clock_helper/standard_descriptors.h"
#include "host/linux/clock_requester.h"
#include "host/linux/panel_rights.h"
#include "host/linux/qt_host.h"
#include "panel/caption_lines.h"
#include "panel/linux/font_config_warm_up.h"
#include "panel/linux/frm_main.h"
#include "panel/linux/loaded_page_source.h"
#include "panel/linux/program_end.h"
#include "panel/linux/reader_bridge.h"
#include "panel/linux/x11_platform.h"

namespace {

// The program takes no command line, and Qt gets none either: options such
// as -platform or -display would otherwise take the panel off the screen.
// The name stays fixed, as Qt makes the window's class from it.
int qtArgc = 1;
char qtName[] = "tamrel";
char* qtArgv[] = {qtName, nullptr};

[[noreturn]] void CannotGiveUpRights() {
  constexpr char kLine[] = "tamrel: cannot give up the rights it was started with\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(1);
}

// Setting the clock means asking tamrel-clock. It is started on the main
// thread, since it dies with the thread that started it, at the first set,
// once the panel is up and its first page read.
// Started with rights (`sudo tamrel`), the panel first becomes the user who
// started it (or nobody), keeping only the clock right for the helper to
// inherit, starts the helper at once, and keeps no right once the helper
// is on its way: that helper is the run's only one. All this comes before
// Qt starts, so the display is opened as that user: the X server may admit
// clients by their uid, the cookie file that XAUTHORITY names is theirs,
// and none of Qt's start-up (plugins, fonts, input methods) runs with a
// right. Returns whom the panel now runs as, when it became someone else.
std::string GiveUpRightsStartingHelper(std::optional<tamrel::linux_host::ClockHelperLink>& helper,
                                       tamrel::linux_host::ClockPairHold& pairHold) {
  using namespace tamrel::linux_host;
  RequestTerms terms;
  terms.pairHold = &pairHold;
  // A helper that cannot be replaced and stalls is waited for while the
  // window goes on taking its events: Esc and a close still end it.
  terms.whileStalled = [] { QCoreApplication::processEvents(); };
  if (!StartedWithRights()) {
    helper.emplace(ClockHelperBesideThisProgram(), std::move(terms));
    return {};
  }
  const Identity who = UnprivilegedIdentity();
  const uid_t startedAs = geteuid();
  const std::string helperPath = ClockHelperBesideThisProgram();
  struct stat helperFile {};
  const gid_t helperGroup = stat(helperPath.c_str(), &helperFile) == 0 ? helperFile.st_gid : 0;
  const FirstStep step = BecomeKeepingClockRight(who, helperGroup);
  if (step.became == Became::Failed) CannotGiveUpRights();
  helper.emplace(helperPath, std::move(terms));
  helper->StartNow();
  if (!DropRemainingRights(step.kept)) CannotGiveUpRights();
  if (step.became != Became::Them || who.uid == startedAs) return {};
  return who.name.empty() ? "uid " + std::to_string(who.uid) : who.name;
}

}  // namespace

int main() {
  // Before anything opens a file, so nothing lands on 0, 1 or 2.
  tamrel::linux_host::OpenClosedStandardDescriptors();
  // What every way out asks before it ends the program, so that none falls
  // between the date's set and the time's.
  tamrel::linux_host::ClockPairHold pairHold;
  std::optional<tamrel::linux_host::ClockHelperLink> clockHelper;
  const std::string runningAs = GiveUpRightsStartingHelper(clockHelper, pairHold);
  tamrel::panel::EndOnTerminationSignals();
  // Fonts load while the application connects to the display.
  tamrel::panel::FontConfigWarmUp fontConfig;
  tamrel::panel::DisplayExit display(runningAs);
  QApplication app(qtArgc, qtArgv);
  // Ties the window to its desktop entry (its icon and name in a dock, the
  // app id on Wayland).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tamrel.tamrel"));
  display.Opened();
  const tamrel::panel::DisplayWatch displayWatch(display);
  tamrel::panel::EndOnQuitRequest(app);
  const tamrel::panel::PanelFamilies& families = fontConfig.Wait();
  // Before the window is shown, so that a reader hears it activated.
  tamrel::panel::AwaitReaderBridge();
  tamrel::panel::FrmMain frmMain(families);
  tamrel::panel::CaptionLines lines(
      [&frmMain](tamrel::Label label, std::u16string_view caption) {
        frmMain.CaptionChanged(label, caption);
      },
      tamrel::linux_host::PumpQtEvents);
  // The Internet transfer control: the page through the system's proxies,
  // its reader loaded at the first pass.
  tamrel::panel::LoadedPageSource inet1;
  tamrel::linux_host::PanelClock clock(clockHelper->Setting());
  tamrel::linux_host::ExitAtOnce end;
  frmMain.Create({inet1, clock, lines, end});
  const tamrel::panel::WindowHints hints;
  hints.KeepOffTaskbar(frmMain);
  frmMain.Start();
  // Only a way out ends the event loop, and each ends the process itself;
  // should it return all the same, nothing is unwound on the way.
  std::_Exit(QApplication::exec());
}
