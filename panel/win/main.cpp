// Tamrel on Windows: frmMain is the start-up object; its events do the rest.
#include <windows.h>

#include "host/win/win_host.h"
#include "panel/win/frm_main.h"
#include "panel/win/program_host.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  tamrel::panel::FrmMain frmMain;
  tamrel::win_host::WinHost host([&frmMain] { frmMain.CaptionsChanged(); });
  if (!frmMain.Create(instance, tamrel::panel::ProgramHost(host))) return 1;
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
