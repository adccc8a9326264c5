// tamrel-clock, the helper that holds the right to set the clock: the only
// code of the program that runs holding it. The panel starts it with one
// end of a socketpair; it sets the instants the panel sends, once each has
// passed its check, and does nothing else. It reads no zone: the panel
// works the instant out. The panel's side is
// host/linux/clock_requester.h.
#pragma once

#include <cstdint>
#include <functional>

#include "host/clock_protocol.h"
#include "host/linux/clock_helper/clock_channel.h"

namespace tamrel::linux_host {

// How the helper ends. 0: the panel closed the channel.
inline constexpr int kNoChannelStatus = 64;         // EX_USAGE: no channel on descriptor 3
inline constexpr int kMalformedRequestStatus = 76;  // EX_PROTOCOL: a malformed request
inline constexpr int kNoRightStatus = 77;           // EX_NOPERM: it holds no right to serve with

// Hands an instant to the system; false, with errno set, when it was not
// set. The real one is SetRealtimeClock; tests pass their own.
using InstantSetter = std::function<bool(const ClockInstant&)>;

// The answer to one request: its instant set, or refused as Invalid when
// it fails the check (CheckedInstant, at `floor`), with the clock left
// alone; as NoRight when the system denies the right (EPERM), as Failed
// for any other failure.
ClockAnswer AnswerRequest(const ClockRequest& request, const InstantSetter& setter,
                          std::int64_t floor);

enum class ServeEnd {
  ChannelClosed,  // the panel closed its end, or the channel failed
  Malformed,      // a record of the wrong length
};

// Answers the requests on `channel` one by one, in order, until one of the
// ends above. Nothing reaches `setter` but checked instants.
ServeEnd ServeClockRequests(int channel, const InstantSetter& setter,
                            std::int64_t floor = BuildFloor());

// The whole run of tamrel-clock; never returns. Dies with its parent, makes
// sure descriptor 3 is a SOCK_SEQPACKET socket (else kNoChannelStatus),
// closes every other descriptor (0-2 go to /dev/null), keeps only
// CAP_SYS_TIME and says Done, then serves with the real clock. Holding no
// right, or unable to narrow to it, it says Refused (NoRight) and ends with
// kNoRightStatus.
[[noreturn]] void RunClockHelper();

}  // namespace tamrel::linux_host
