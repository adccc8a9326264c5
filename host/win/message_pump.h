// Handling the window messages that are waiting, for the places that must
// keep the window alive while they wait (event pumping, the page fetch).
#pragma once

#include <windows.h>

#include <span>

namespace tamrel::win_host {

// Dispatches every waiting message and returns. False when WM_QUIT came
// (it is posted again, so the outer loop sees it too).
bool PumpWaitingMessages();

enum class WaitEnd { Signalled, TimedOut, Quit };

// Waits until `event` is signalled or GetTickCount64() reaches `deadline`,
// dispatching window messages meanwhile, so the window paints and sees keys.
// A handler run from here may end the process (Esc).
WaitEnd WaitPumping(HANDLE event, ULONGLONG deadline);

// The same for several handles: `signalled` is the index of one that is,
// when `end` is WaitEnd::Signalled. At most MAXIMUM_WAIT_OBJECTS - 1.
struct PumpedWait {
  WaitEnd end = WaitEnd::Quit;
  DWORD signalled = 0;
};
PumpedWait WaitPumpingAny(std::span<const HANDLE> handles, ULONGLONG deadline);

}  // namespace tamrel::win_host
