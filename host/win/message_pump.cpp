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
  return WaitPumpingAny({&event, 1}, deadline).end;
}

PumpedWait WaitPumpingAny(std::span<const HANDLE> handles, ULONGLONG deadline) {
  const auto count = static_cast<DWORD>(handles.size());
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return {WaitEnd::TimedOut};
    const DWORD result =
        MsgWaitForMultipleObjectsEx(count, handles.data(), static_cast<DWORD>(deadline - now),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // A handle outranks waiting input; that input (an Esc, say) is still
    // handled before the caller goes on.
    if (result < WAIT_OBJECT_0 + count) {
      if (!PumpWaitingMessages()) return {WaitEnd::Quit};
      return {WaitEnd::Signalled, result - WAIT_OBJECT_0};
    }
    if (result == WAIT_TIMEOUT) return {WaitEnd::TimedOut};
    if (result != WAIT_OBJECT_0 + count) return {WaitEnd::Quit};  // the wait itself failed
    if (!PumpWaitingMessages()) return {WaitEnd::Quit};
  }
}

}  // namespace tamrel::win_host
