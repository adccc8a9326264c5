// The computer's local clock as the panel reads it on Linux: the instant,
// and the zone's offsets as the C library reads TZ. This is the side that
// works out what to set (host/clock_policy.h); tamrel-clock, which sets
// it, takes only the instant and needs no zone.
#pragma once

#include <functional>
#include <optional>

#include "host/clock_policy.h"
#include "sync/date_time.h"

namespace tamrel::linux_host {

// What the clock reads now; nullopt when it cannot be read. The real one is
// clock_gettime(CLOCK_REALTIME); tests inject their own.
using InstantReader = std::function<std::optional<ClockInstant>()>;
std::optional<ClockInstant> ReadRealtimeClock();

// The zone's UTC offset at an instant, as localtime_r gives it.
std::optional<int> LocalUtcOffsetAt(std::int64_t utcSeconds);

// The clock read through `now`, in the zone of TZ.
ClockReader LocalClockReader(InstantReader now = ReadRealtimeClock);

// The local date and time of day now, from one reading. Should the clock be
// unreadable, the zero values come back (for the date, no valid date).
LocalNow CurrentLocalNow();

}  // namespace tamrel::linux_host
