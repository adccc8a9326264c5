// Which instant sets a local date or time of day on the computer's clock,
// the same on every platform: what is refused, what of the clock's reading
// is kept, where in the second it lands, and the floor below which nothing
// is set. A platform supplies only the clock's reading and its zone; the
// process that sets the instant needs neither. Standard C++ only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "host/clock_instant.h"
#include "host/local_instant.h"
#include "sync/date_time.h"
#include "sync/local_clock.h"

namespace tamrel {

// How the clock is read: what each platform supplies, tests their own.
struct ClockReader {
  // What the clock reads now; nullopt when it cannot be read.
  std::function<std::optional<ClockInstant>()> readNow;
  // The computer's zone: its UTC offset in effect at an instant.
  UtcOffsetAt utcOffsetAt;
};

// A clock that can also be set, where one process both reads and sets it.
struct ClockAccess : ClockReader {
  // Hands an instant to the system; false when the system refuses it, or
  // cannot hold it.
  std::function<bool(const ClockInstant&)> setInstant;
};

// One reading of the clock in local terms, so that the date and the time of
// day belong together.
struct LocalReading {
  DateValue date;
  TimeValue time;
  long nanoseconds = 0;
  int utcOffset = 0;  // seconds east, in effect at the reading
};

// The clock now, in local terms; nullopt when it or its zone cannot be read.
std::optional<LocalReading> ReadLocalClock(const ClockReader& clock);
// Its date and time of day, from one reading; the zero values (for the
// date, no valid date) when the clock cannot be read.
LocalNow LocalNowOf(const ClockReader& clock);

// The instant of a local date and time of day, `nanoseconds` into the
// second, by InstantOfLocal's rule with `currentOffset` as the offset in
// effect; nullopt for an invalid value or when the zone cannot say.
std::optional<ClockInstant> InstantOfLocalReading(const DateValue& date, const TimeValue& time,
                                                  long nanoseconds, int currentOffset,
                                                  const UtcOffsetAt& offsetAt);

// The instant that gives the clock `date` keeping the time of day as it
// runs (to the sub-second), or `time` keeping the date, at the middle of
// the stated second. nullopt for an invalid value, an unreadable clock, or
// an instant before `floor` (UTC seconds): nothing is to be set then.
std::optional<ClockInstant> InstantForDate(const DateValue& date, const ClockReader& clock,
                                           std::int64_t floor);
std::optional<ClockInstant> InstantForTime(const TimeValue& time, const ClockReader& clock,
                                           std::int64_t floor);

// Where one process reads and sets the clock: sets the instant above; false,
// without asking the system, when there is none, and when the system refuses.
inline bool SetDateKeepingTime(const DateValue& date, const ClockAccess& clock,
                               std::int64_t floor) {
  const std::optional<ClockInstant> instant = InstantForDate(date, clock, floor);
  return instant && clock.setInstant(*instant);
}
inline bool SetTimeKeepingDate(const TimeValue& time, const ClockAccess& clock,
                               std::int64_t floor) {
  const std::optional<ClockInstant> instant = InstantForTime(time, clock, floor);
  return instant && clock.setInstant(*instant);
}

}  // namespace tamrel
