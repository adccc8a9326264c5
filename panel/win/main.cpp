// Tamrel on Windows: the program's parts put together, then frmMain, the
// start-up object; its events do the rest.
#include <windows.h>

#include "host/win/message_pump.h"
#include "host/win/token_rights.h"
#include "host/win/win_host.h"
#include "panel/caption_lines.h"
#include "panel/win/frm_main.h"
#include "panel/win/program_host.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tamrel;
  // Started elevated after all (from an elevated shell, say), the panel
  // still needs none of its token's privileges: the clock is the helper's.
  win_host::RemovePrivilegesExcept({win_host::kChangeNotifyPrivilege});
  panel::FrmMain frmMain;
  panel::CaptionLines lines([&frmMain](Label, std::u16string_view) { frmMain.CaptionsChanged(); },
                            [] { win_host::PumpWaitingMessages(); });
  // The Internet transfer control: the page through the system's proxies.
  win_host::WinPageSource inet1;
  // Ways out wait while a date and time pair is in flight.
  win_host::PairHold hold(win_host::ExitNow);
  win_host::WinClock clock(hold);
  win_host::ExitAtOnce end(hold);
  if (!frmMain.Create(instance, panel::ProgramPortOf({inet1, clock, lines, end}))) return 1;
  frmMain.Show();
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
