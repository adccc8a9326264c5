// The program's first step on Linux. A process that holds the right to set
// the clock splits in two before it makes any window, thread or network
// object: the parent keeps only that right and sets the clock on request
// (priv_clock_parent.h); the child drops every capability and runs all the
// rest, reaching the clock only through the ClockRequester given here.
#pragma once

#include <optional>

#include "host/linux/clock_requester.h"

namespace tamrel::linux_host {

// Call first thing in main, while the process is still single-threaded.
// - Holding CAP_SYS_TIME in the effective set: returns only in the child,
//   which then holds no capability and has no-new-privileges set, with the
//   requester for its parent, which by then holds only the right. The
//   parent never returns; it ends with the child's status.
// - Not holding it: returns nullopt and changes nothing.
// - Holding it but unable to split (no socketpair, no fork, a parent that
//   does not report ready): drops every capability and returns nullopt, so
//   the program runs as without the right.
// Ends the process with status 1 if a capability cannot be dropped: no
// window or network code may run holding one.
std::optional<ClockRequester> SplitOffClockRight();

}  // namespace tamrel::linux_host
