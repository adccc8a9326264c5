// The privileged parent: the only code of the program that runs holding the
// right to set the clock. It answers its one child's set-date and set-time
// requests and does nothing else. The child's side is clock_requester.h;
// the split that makes the two processes is clock_split.h.
#pragma once

#include <sys/types.h>

#include <functional>

#include "host/linux/clock_protocol.h"

namespace tamrel::linux_host {

// How the parent reaches the clock. Both return false when the system
// refuses, with errno set to why.
struct ClockSetters {
  std::function<bool(const DateValue&)> setDate;
  std::function<bool(const TimeValue&)> setTime;
};

// SetLocalDate / SetLocalTime on the real clock: a request is applied
// exactly as the program sets the clock when it does not split.
ClockSetters RealClockSetters();

// Apply a date / time of day that a request carries, or refuse it with
// EINVAL, clock untouched, when it is not a real calendar date / not within
// 00:00:00-23:59:59. A setter's refusal is passed on with its errno.
ClockAnswer ApplySetDate(const DateValue& date, const ClockSetters& setters);
ClockAnswer ApplySetTime(const TimeValue& time, const ClockSetters& setters);

enum class ServeEnd {
  ChannelClosed,  // the child closed its end, or the channel failed
  ChildEnded,     // `childEnded` became readable
  Malformed,      // a record of the wrong length or of an unknown kind
};

// Answers the requests on `channel` one by one, in order, until one of the
// ends above. `childEnded` is a pidfd of the child, or -1 to go by the
// channel alone. Nothing reaches the setters but checked requests.
ServeEnd ServeClockRequests(int channel, const ClockSetters& setters, int childEnded = -1);

// What the parent ends with after a malformed request: it gives up at once
// and leaves the child to run on without the right.
inline constexpr int kMalformedRequestStatus = 76;  // EX_PROTOCOL

// Serves `child` until it ends, then reaps it and gives the status to end
// with: the child's exit status, or 128 + the signal that ended it.
// A malformed request gives kMalformedRequestStatus without waiting.
int ServeUntilChildEnds(int channel, pid_t child, const ClockSetters& setters);

// Never returns. Closes every descriptor but `channel` (0-2 go to
// /dev/null), keeps only CAP_SYS_TIME, tells the child it is ready, serves
// with the real clock and ends with ServeUntilChildEnds's status. If it
// cannot narrow its rights it serves nothing: it closes the channel and
// only waits for the child.
[[noreturn]] void RunPrivClockParent(int channel, pid_t child);

}  // namespace tamrel::linux_host
