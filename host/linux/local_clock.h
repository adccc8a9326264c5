// The computer's local clock on Linux: reading it, and setting the date or
// the time of day through the setter handed in. No Qt here, so the process
// that holds the right to set the clock can use it alone.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

#include "host/clock_policy.h"
#include "sync/date_time.h"

namespace tamrel::linux_host {

// Hands an instant to the system; false when the system refuses. The real
// one is tamrel-clock's alone (clock_helper/system_clock.h); tests inject
// their own.
using InstantSetter = std::function<bool(const timespec&)>;

// What the clock reads now; nullopt when it cannot be read. The real one is
// clock_gettime(CLOCK_REALTIME); tests inject their own.
using InstantReader = std::function<std::optional<timespec>()>;
std::optional<timespec> ReadRealtimeClock();

// The local date and time of day now, from one reading. Should the clock be
// unreadable, the zero values come back (for the date, no valid date).
LocalNow CurrentLocalNow();

// The instant of a local date and time of day, at `nanoseconds` into the
// second, as the clock is set to it (InstantOfLocal's rule, with the offset
// in effect at `now`); nullopt when it cannot be represented.
std::optional<timespec> LocalInstant(const DateValue& date, const TimeValue& time, long nanoseconds,
                                     const timespec& now);

// SetDateKeepingTime / SetTimeKeepingDate on this computer's clock, in the
// zone the C library reads from TZ. `floor` is in UTC seconds.
bool SetLocalDate(const DateValue& date, const InstantSetter& setter,
                  std::int64_t floor = BuildFloor(), const InstantReader& now = ReadRealtimeClock);
bool SetLocalTimeOfDay(const TimeValue& time, const InstantSetter& setter,
                       std::int64_t floor = BuildFloor(),
                       const InstantReader& now = ReadRealtimeClock);

}  // namespace tamrel::linux_host
