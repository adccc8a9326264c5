// tamrel-clock.exe, the helper that holds the right to set the clock: the
// only code of the program that runs elevated. The panel starts it through
// the elevation prompt with the name of a pipe it made and its own process
// id; the helper answers the panel's requests on that pipe, one instant at
// a time, and does nothing else. The panel's side is host/win/clock_link.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "host/clock_instant.h"
#include "host/clock_protocol.h"

namespace tamrel::win_host {

// How the helper ends. 0: the panel closed the channel or ended.
inline constexpr int kUsageStatus = 64;             // not started as the panel starts it
inline constexpr int kMalformedRequestStatus = 76;  // a malformed request
inline constexpr int kNoChannelStatus = 77;         // the pipe or the panel could not be opened

// Sets the clock to an instant; None when done, else why not.
using InstantSetter = std::function<ClockRefusal(const ClockInstant&)>;

enum class ServeEnd {
  ChannelClosed,  // the panel closed its end, or the pipe failed
  Malformed,      // a message of the wrong size
  PanelEnded,     // the panel's process ended
};

// Answers the requests on `pipe` one by one, in order, until one of the
// ends above. Nothing reaches `setInstant` but instants that passed
// CheckedInstant with `floor`, and nothing once `panel` has ended.
ServeEnd ServeClockRequests(HANDLE pipe, HANDLE panel, const InstantSetter& setInstant,
                            std::int64_t floor);

// SetSystemTime at the instant, to the millisecond, with the system's
// refusal told apart.
ClockRefusal SetSystemClock(const ClockInstant& instant);

// The whole run: `tamrel-clock.exe PIPE PANEL_PID`, setting the clock
// through `setInstant` (tests hand in their own). Returns the exit status.
int RunClockHelper(int argc, wchar_t** argv, const InstantSetter& setInstant = SetSystemClock);

}  // namespace tamrel::win_host
