// The date and the time of day are set one after the other, by two
// requests. A way out of the program (a signal, the display going) that
// came between them would leave the page's date with the old time of day,
// a day off near midnight. While a pair is in flight such a way out is held
// and taken as soon as the pair is over; at any other moment it ends the
// program at once. Async-signal-safe throughout.
#pragma once

namespace tamrel::linux_host {

// Before the date's request is sent: ways out wait from here.
void HoldEndsForClockPair();

// When the pair is over (the time's answer is in, or the date was refused
// so the time is not asked): a way out held meanwhile ends the program now,
// with its status; otherwise ways out end it at once again.
void ReleaseEndsForClockPair();

// A way out: ends the process at once with `status` (_exit), unless a pair
// is in flight; then it returns, and the end follows at the release. Safe
// in a signal handler and on any thread. A thread that called it and got
// the return must not go on to do anything the end would cut short.
void EndProgramUnlessHeld(int status);

}  // namespace tamrel::linux_host
