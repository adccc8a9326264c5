// The computer's local clock on Linux: reading it, and setting the date or
// the time of day through clock_settime. No Qt here, so the process that
// holds the right to set the clock can use it alone.
#pragma once

#include <ctime>
#include <functional>
#include <optional>

#include "host/local_instant.h"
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

// The local date / time of day now. Should the clock be unreadable, the zero
// value comes back (for the date, no valid date).
DateValue CurrentLocalDate();
TimeValue CurrentLocalTime();

// The instant of a local date and time of day, at `nanoseconds` into the
// second, as the clock is set to it (InstantOfLocal's rule, with the offset
// in effect at `now`); nullopt when it cannot be represented.
std::optional<timespec> LocalInstant(const DateValue& date, const TimeValue& time, long nanoseconds,
                                     const timespec& now);

// Set the date keeping the time of day (to the nanosecond) / the time of day
// keeping the date, at the middle of the given second. False, without calling
// the setter, for an invalid value or a local date before `floor`; false when
// the setter refuses.
bool SetLocalDate(const DateValue& date, const InstantSetter& setter,
                  const DateValue& floor = BuildDate(),
                  const InstantReader& now = ReadRealtimeClock);
bool SetLocalTimeOfDay(const TimeValue& time, const InstantSetter& setter,
                       const DateValue& floor = BuildDate(),
                       const InstantReader& now = ReadRealtimeClock);

}  // namespace tamrel::linux_host
