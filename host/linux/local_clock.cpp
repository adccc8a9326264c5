// Reading and setting the computer's local clock on Linux: the clock's
// calls for the shared setting rule (host/clock_policy.h).
#include "host/linux/local_clock.h"

#include <time.h>

#include <limits>
#include <utility>

namespace tamrel::linux_host {
namespace {

std::optional<time_t> TimeOf(std::int64_t seconds) {
  if (seconds < std::numeric_limits<time_t>::min() ||
      seconds > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  return static_cast<time_t>(seconds);
}

std::optional<int> UtcOffsetAtInstant(std::int64_t seconds) {
  const std::optional<time_t> instant = TimeOf(seconds);
  std::tm local{};
  if (!instant || localtime_r(&*instant, &local) == nullptr) return std::nullopt;
  return static_cast<int>(local.tm_gmtoff);
}

std::optional<timespec> TimespecOf(const ClockInstant& instant) {
  const std::optional<time_t> seconds = TimeOf(instant.seconds);
  if (!seconds) return std::nullopt;
  return timespec{*seconds, instant.nanoseconds};
}

// The clock's reading and zone; setting is added only where it is asked
// for, so code that only reads the clock links no setter.
ClockAccess ReadOnlyClock(InstantReader now) {
  return {[now = std::move(now)]() -> std::optional<ClockInstant> {
            const std::optional<timespec> clock = now();
            if (!clock) return std::nullopt;
            return ClockInstant{clock->tv_sec, clock->tv_nsec};
          },
          UtcOffsetAtInstant,
          {}};
}

ClockAccess SettableClock(InstantSetter setter, InstantReader now) {
  ClockAccess access = ReadOnlyClock(std::move(now));
  access.setInstant = [setter = std::move(setter)](const ClockInstant& instant) {
    const std::optional<timespec> wanted = TimespecOf(instant);
    return wanted && setter(*wanted);
  };
  return access;
}

}  // namespace

std::optional<timespec> ReadRealtimeClock() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  return now;
}

LocalNow CurrentLocalNow() { return LocalNowOf(ReadOnlyClock(ReadRealtimeClock)); }

std::optional<timespec> LocalInstant(const DateValue& date, const TimeValue& time, long nanoseconds,
                                     const timespec& now) {
  const std::optional<int> currentOffset = UtcOffsetAtInstant(now.tv_sec);
  if (!currentOffset) return std::nullopt;
  const std::optional<ClockInstant> instant =
      InstantOfLocalReading(date, time, nanoseconds, *currentOffset, UtcOffsetAtInstant);
  return instant ? TimespecOf(*instant) : std::nullopt;
}

bool SetLocalDate(const DateValue& date, const InstantSetter& setter, std::int64_t floor,
                  const InstantReader& now) {
  return SetDateKeepingTime(date, SettableClock(setter, now), floor);
}

bool SetLocalTimeOfDay(const TimeValue& time, const InstantSetter& setter, std::int64_t floor,
                       const InstantReader& now) {
  return SetTimeKeepingDate(time, SettableClock(setter, now), floor);
}

}  // namespace tamrel::linux_host
