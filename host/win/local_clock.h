// The computer's local clock on Windows: reading it, and working out the
// instant that sets the date or the time of day, which goes to whoever
// holds the right (the panel hands it to tamrel-clock.exe).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "host/clock_policy.h"
#include "host/clock_protocol.h"
#include "sync/date_time.h"

namespace tamrel::win_host {

// The few clock calls made to Windows; tests hand in their own.
struct ClockApi {
  // GetSystemTime: the clock now, in UTC.
  std::function<SYSTEMTIME()> readUtc;
  // The zone's offset from UTC (seconds east) in effect at a UTC instant
  // (seconds since 1970), by the computer's time zone.
  std::function<std::optional<int>(std::int64_t)> utcOffsetAt;
  // Sets the clock to the instant, for the half of the pair named; false
  // when it was not set.
  std::function<bool(ClockRequestKind, const ClockInstant&)> setInstant;
};

// The system's reading and zone, with `setInstant` to set the clock.
ClockApi SystemClock(std::function<bool(ClockRequestKind, const ClockInstant&)> setInstant);

// The local date and time of day now, from one reading.
LocalNow CurrentLocalNow(const ClockApi& api);

// SetDateKeepingTime / SetTimeKeepingDate through `api`. The instant is set
// as UTC in one call, so the hour repeated when the clocks go back lands on
// one known occurrence. `floor` is in UTC seconds.
bool SetLocalDate(const DateValue& date, const ClockApi& api, std::int64_t floor = BuildFloor());
bool SetLocalTimeOfDay(const TimeValue& time, const ClockApi& api,
                       std::int64_t floor = BuildFloor());

}  // namespace tamrel::win_host
