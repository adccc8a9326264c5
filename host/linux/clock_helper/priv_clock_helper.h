// tamrel-clock, the helper that holds the right to set the clock: the only
// code of the program that runs holding it. The panel starts it with one
// end of a socketpair; it answers the panel's set-date and set-time
// requests and does nothing else. The panel's side is
// host/linux/clock_requester.h.
#pragma once

#include "host/linux/clock_protocol.h"
#include "host/linux/clock_setting.h"

namespace tamrel::linux_host {

// How the helper ends. 0: the panel closed the channel.
inline constexpr int kNoChannelStatus = 64;         // EX_USAGE: no channel on descriptor 3
inline constexpr int kMalformedRequestStatus = 76;  // EX_PROTOCOL: a malformed request
inline constexpr int kNoRightStatus = 77;           // EX_NOPERM: it holds no right to serve with

// Apply a date / time of day that a request carries, or refuse it with
// EINVAL, clock untouched, when it is not a real calendar date / not within
// 00:00:00-23:59:59. A setter's refusal is passed on with its errno.
ClockAnswer ApplySetDate(const DateValue& date, const ClockSetting& setting);
ClockAnswer ApplySetTime(const TimeValue& time, const ClockSetting& setting);

enum class ServeEnd {
  ChannelClosed,  // the panel closed its end, or the channel failed
  Malformed,      // a record of the wrong length or of an unknown kind
};

// Answers the requests on `channel` one by one, in order, until one of the
// ends above. Nothing reaches `setting` but checked requests.
ServeEnd ServeClockRequests(int channel, const ClockSetting& setting);

// The whole run of tamrel-clock; never returns. Dies with its parent, makes
// sure descriptor 3 is a SOCK_SEQPACKET socket (else kNoChannelStatus),
// closes every other descriptor (0-2 go to /dev/null), keeps only
// CAP_SYS_TIME and says Done, then serves with the real clock. Holding no
// right, or unable to narrow to it, it says Refused and ends with
// kNoRightStatus.
[[noreturn]] void RunClockHelper();

}  // namespace tamrel::linux_host
