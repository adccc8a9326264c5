#include "host/clock_policy.h"

namespace tamrel {
namespace {

// The page names only the second, so we aim for its middle: that halves
// the worst error against a true clock.
constexpr long kMidSecondNanos = kNanosPerSecond / 2;

// The floor is a UTC instant, so a clock in any zone, however far east or
// west, is held to the same moment.
std::optional<ClockInstant> InstantFrom(const DateValue& date, const TimeValue& time,
                                        long nanoseconds, const LocalReading& now,
                                        const ClockReader& clock, std::int64_t floor) {
  const std::optional<ClockInstant> instant =
      InstantOfLocalReading(date, time, nanoseconds, now.utcOffset, clock.utcOffsetAt);
  if (!instant || instant->seconds < floor) return std::nullopt;
  return instant;
}

}  // namespace

std::optional<LocalReading> ReadLocalClock(const ClockReader& clock) {
  const std::optional<ClockInstant> now = clock.readNow();
  if (!now) return std::nullopt;
  const std::optional<int> offset = clock.utcOffsetAt(now->seconds);
  if (!offset) return std::nullopt;
  const std::int64_t local = now->seconds + *offset;
  return LocalReading{CivilDate(local), CivilTime(local), now->nanoseconds, *offset};
}

LocalNow LocalNowOf(const ClockReader& clock) {
  const std::optional<LocalReading> now = ReadLocalClock(clock);
  return now ? LocalNow{now->date, now->time} : LocalNow{};
}

std::optional<ClockInstant> InstantOfLocalReading(const DateValue& date, const TimeValue& time,
                                                  long nanoseconds, int currentOffset,
                                                  const UtcOffsetAt& offsetAt) {
  if (!IsValidDate(date) || !IsValidTime(time)) return std::nullopt;
  if (nanoseconds < 0 || nanoseconds >= kNanosPerSecond) return std::nullopt;
  const std::optional<std::int64_t> seconds =
      InstantOfLocal(CivilSeconds(date, time), currentOffset, offsetAt);
  if (!seconds) return std::nullopt;
  return ClockInstant{*seconds, nanoseconds};
}

std::optional<ClockInstant> InstantForDate(const DateValue& date, const ClockReader& clock,
                                           std::int64_t floor) {
  if (!IsValidDate(date)) return std::nullopt;
  const std::optional<LocalReading> now = ReadLocalClock(clock);
  if (!now) return std::nullopt;
  // Keeping the sub-second too leaves the time of day exactly as it ran.
  return InstantFrom(date, now->time, now->nanoseconds, *now, clock, floor);
}

std::optional<ClockInstant> InstantForTime(const TimeValue& time, const ClockReader& clock,
                                           std::int64_t floor) {
  if (!IsValidTime(time)) return std::nullopt;
  const std::optional<LocalReading> now = ReadLocalClock(clock);
  if (!now) return std::nullopt;
  return InstantFrom(now->date, time, kMidSecondNanos, *now, clock, floor);
}

}  // namespace tamrel
