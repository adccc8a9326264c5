// Handling the window messages that are waiting, for the places that must
// keep the window alive while they wait (event pumping, the page fetch).
#pragma once

namespace tamrel::win_host {

// Dispatches every waiting message and returns. False when WM_QUIT came
// (it is posted again, so the outer loop sees it too).
bool PumpWaitingMessages();

}  // namespace tamrel::win_host
