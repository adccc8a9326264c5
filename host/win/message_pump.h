// Handling the window messages that are waiting, for the places that must
// keep the window alive while they wait (event pumping, the page fetch).
#pragma once

#include <windows.h>

namespace tamrel::win_host {

// Dispatches every waiting message and returns. False when WM_QUIT came
// (it is posted again, so the outer loop sees it too).
bool PumpWaitingMessages();

enum class WaitEnd { Signalled, TimedOut, Quit };

// Waits until `event` is signalled or GetTickCount64() reaches `deadline`,
// dispatching window messages meanwhile, so the window paints and sees keys.
// A handler run from here may end the process (Esc).
WaitEnd WaitPumping(HANDLE event, ULONGLONG deadline);

}  // namespace tamrel::win_host
