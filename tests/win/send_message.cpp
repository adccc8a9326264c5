// Test-only: sends the panel what Windows sends a program's window when it
// is closed or the session ends, as a user's action or a shutdown would.
//   send_message.exe close        WM_CLOSE
//   send_message.exe endsession   WM_QUERYENDSESSION, then WM_ENDSESSION
//   send_message.exe find         exit status 0 if the panel's window exists
// Exit status 2 when the window is not there to send to.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  HWND panel = FindWindowW(L"frmMain", L"Tamrel");
  if (std::strcmp(argv[1], "find") == 0) return panel != nullptr ? 0 : 1;
  if (panel == nullptr) return 2;
  if (std::strcmp(argv[1], "close") == 0) return PostMessageW(panel, WM_CLOSE, 0, 0) ? 0 : 1;
  if (std::strcmp(argv[1], "endsession") == 0) {
    DWORD_PTR agreed = 0;
    SendMessageTimeoutW(panel, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 5000,
                        &agreed);
    if (!agreed) return 3;
    // The panel ends while it handles this, so no answer comes back.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(panel, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    return 0;
  }
  return 64;
}
