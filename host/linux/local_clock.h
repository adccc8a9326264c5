// The computer's local clock on Linux: reading it, and setting the date or
// the time of day through clock_settime. No Qt here, so the process that
// holds the right to set the clock can use it alone.
#pragma once

#include <ctime>
#include <functional>
#include <optional>

#include "sync/date_time.h"

namespace tamrel::linux_host {

// Hands an instant to the system; false when the system refuses.
// The real one is clock_settime(CLOCK_REALTIME); tests inject their own.
using InstantSetter = std::function<bool(const timespec&)>;
bool SetRealtimeClock(const timespec& instant);

// The local date / time of day now. Should the clock be unreadable, the zero
// value comes back (for the date, no valid date).
DateValue CurrentLocalDate();
TimeValue CurrentLocalTime();

// The instant of a local date and time of day, at `nanoseconds` into the
// second; nullopt when it cannot be represented.
std::optional<timespec> LocalInstant(const DateValue& date, const TimeValue& time,
                                     long nanoseconds);

// Set the date keeping the time of day (to the nanosecond) / the time of day
// keeping the date, at the middle of the given second. False, without calling
// the setter, for an invalid value; false when the setter refuses.
bool SetLocalDate(const DateValue& date, const InstantSetter& setter = SetRealtimeClock);
bool SetLocalTime(const TimeValue& time, const InstantSetter& setter = SetRealtimeClock);

}  // namespace tamrel::linux_host
