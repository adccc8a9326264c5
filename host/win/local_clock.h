// The computer's local clock on Windows: reading it, and setting the date or
// the time of day with SetSystemTime, holding the system-time privilege only
// for the call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "host/clock_policy.h"
#include "sync/date_time.h"

namespace tamrel::win_host {

// The few clock calls made to Windows; tests hand in their own.
struct ClockApi {
  // GetSystemTime: the clock now, in UTC.
  std::function<SYSTEMTIME()> readUtc;
  // The zone's offset from UTC (seconds east) in effect at a UTC instant
  // (seconds since 1970), by the computer's time zone.
  std::function<std::optional<int>(std::int64_t)> utcOffsetAt;
  // SetSystemTime; false when the system refuses.
  std::function<bool(const SYSTEMTIME&)> writeUtc;
};

// The real calls; writeUtc enables SE_SYSTEMTIME_NAME around SetSystemTime.
const ClockApi& SystemClock();

// The local date and time of day now, from one reading.
LocalNow CurrentLocalNow(const ClockApi& api = SystemClock());

// SetDateKeepingTime / SetTimeKeepingDate through `api`. The instant is set
// as UTC in one call, so the hour repeated when the clocks go back lands on
// one known occurrence; one that SYSTEMTIME cannot hold is never asked for.
// `floor` is in UTC seconds.
bool SetLocalDate(const DateValue& date, const ClockApi& api = SystemClock(),
                  std::int64_t floor = BuildFloor());
bool SetLocalTimeOfDay(const TimeValue& time, const ClockApi& api = SystemClock(),
                       std::int64_t floor = BuildFloor());

}  // namespace tamrel::win_host
