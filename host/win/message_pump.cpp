#include "host/win/message_pump.h"

namespace tamrel::win_host {

bool PumpWaitingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

WaitEnd WaitPumping(HANDLE event, ULONGLONG deadline) {
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return WaitEnd::TimedOut;
    const DWORD result = MsgWaitForMultipleObjectsEx(1, &event, static_cast<DWORD>(deadline - now),
                                                     QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // The event outranks waiting input; that input (an Esc, say) is still
    // handled before the caller goes on.
    if (result == WAIT_OBJECT_0) return PumpWaitingMessages() ? WaitEnd::Signalled : WaitEnd::Quit;
    if (result == WAIT_TIMEOUT) return WaitEnd::TimedOut;
    if (result != WAIT_OBJECT_0 + 1) return WaitEnd::Quit;  // the wait itself failed
    if (!PumpWaitingMessages()) return WaitEnd::Quit;
  }
}

}  // namespace tamrel::win_host
