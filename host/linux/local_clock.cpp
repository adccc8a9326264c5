// Reading and setting the computer's local clock on Linux.
#include "host/linux/local_clock.h"

#include <time.h>

#include <limits>

namespace tamrel::linux_host {
namespace {

constexpr long kNanosPerSecond = 1'000'000'000;
// The page names only the second, so we aim for its middle: that halves
// the worst error against a true clock.
constexpr long kMidSecondNanos = kNanosPerSecond / 2;

struct LocalNow {
  DateValue date;
  TimeValue time;
  long nanoseconds = 0;
  int utcOffset = 0;  // seconds east, in effect now
};

std::optional<std::tm> LocalFields(std::int64_t seconds) {
  if (seconds < std::numeric_limits<time_t>::min() ||
      seconds > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  const auto instant = static_cast<time_t>(seconds);
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  return local;
}

// One reading of the clock, so the date and the time of day belong together.
std::optional<LocalNow> ReadLocalNow(const timespec& now) {
  const std::optional<std::tm> local = LocalFields(now.tv_sec);
  if (!local) return std::nullopt;
  return LocalNow{{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday},
                  {local->tm_hour, local->tm_min, local->tm_sec},
                  now.tv_nsec,
                  static_cast<int>(local->tm_gmtoff)};
}

std::optional<int> UtcOffsetAtInstant(std::int64_t seconds) {
  const std::optional<std::tm> local = LocalFields(seconds);
  if (!local) return std::nullopt;
  return static_cast<int>(local->tm_gmtoff);
}

bool SetInstant(const DateValue& date, const TimeValue& time, long nanoseconds, const timespec& now,
                const InstantSetter& setter) {
  const std::optional<timespec> instant = LocalInstant(date, time, nanoseconds, now);
  return instant.has_value() && setter(*instant);
}

}  // namespace

std::optional<timespec> ReadRealtimeClock() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  return now;
}

DateValue CurrentLocalDate() {
  const std::optional<timespec> clock = ReadRealtimeClock();
  const std::optional<LocalNow> now = clock ? ReadLocalNow(*clock) : std::nullopt;
  return now ? now->date : DateValue{};
}

TimeValue CurrentLocalTime() {
  const std::optional<timespec> clock = ReadRealtimeClock();
  const std::optional<LocalNow> now = clock ? ReadLocalNow(*clock) : std::nullopt;
  return now ? now->time : TimeValue{};
}

std::optional<timespec> LocalInstant(const DateValue& date, const TimeValue& time, long nanoseconds,
                                     const timespec& now) {
  if (!IsValidDate(date) || !IsValidTime(time)) return std::nullopt;
  if (nanoseconds < 0 || nanoseconds >= kNanosPerSecond) return std::nullopt;
  const std::optional<int> currentOffset = UtcOffsetAtInstant(now.tv_sec);
  if (!currentOffset) return std::nullopt;
  const std::optional<std::int64_t> seconds =
      InstantOfLocal(CivilSeconds(date, time), *currentOffset, UtcOffsetAtInstant);
  if (!seconds || *seconds < std::numeric_limits<time_t>::min() ||
      *seconds > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  return timespec{static_cast<time_t>(*seconds), nanoseconds};
}

bool SetLocalDate(const DateValue& date, const InstantSetter& setter, const DateValue& floor,
                  const InstantReader& now) {
  if (!IsValidDate(date) || IsBeforeFloor(date, floor)) return false;
  const std::optional<timespec> clock = now();
  const std::optional<LocalNow> local = clock ? ReadLocalNow(*clock) : std::nullopt;
  // Keeping the sub-second too leaves the time of day exactly as it ran.
  return local.has_value() && SetInstant(date, local->time, local->nanoseconds, *clock, setter);
}

bool SetLocalTimeOfDay(const TimeValue& time, const InstantSetter& setter, const DateValue& floor,
                       const InstantReader& now) {
  if (!IsValidTime(time)) return false;
  const std::optional<timespec> clock = now();
  const std::optional<LocalNow> local = clock ? ReadLocalNow(*clock) : std::nullopt;
  // A clock that reads before the build date is set right by the date first.
  if (!local || IsBeforeFloor(local->date, floor)) return false;
  return SetInstant(local->date, time, kMidSecondNanos, *clock, setter);
}

}  // namespace tamrel::linux_host
