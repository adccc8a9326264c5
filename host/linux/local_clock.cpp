// Reading and setting the computer's local clock on Linux.
#include "host/linux/local_clock.h"

#include <time.h>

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
};

// One reading of the clock, so the date and the time of day belong together.
std::optional<LocalNow> ReadLocalNow() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  std::tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) return std::nullopt;
  return LocalNow{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                  {local.tm_hour, local.tm_min, local.tm_sec},
                  now.tv_nsec};
}

bool SetInstant(const DateValue& date, const TimeValue& time, long nanoseconds,
                const InstantSetter& setter) {
  const std::optional<timespec> instant = LocalInstant(date, time, nanoseconds);
  return instant.has_value() && setter(*instant);
}

}  // namespace

bool SetRealtimeClock(const timespec& instant) {
  return clock_settime(CLOCK_REALTIME, &instant) == 0;
}

DateValue CurrentLocalDate() {
  const std::optional<LocalNow> now = ReadLocalNow();
  return now ? now->date : DateValue{};
}

TimeValue CurrentLocalTime() {
  const std::optional<LocalNow> now = ReadLocalNow();
  return now ? now->time : TimeValue{};
}

std::optional<timespec> LocalInstant(const DateValue& date, const TimeValue& time,
                                     long nanoseconds) {
  if (!IsValidDate(date) || !IsValidTime(time)) return std::nullopt;
  if (nanoseconds < 0 || nanoseconds >= kNanosPerSecond) return std::nullopt;
  std::tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = time.hour;
  local.tm_min = time.minute;
  local.tm_sec = time.second;
  // A local time that does not exist, or exists twice, at a daylight-saving
  // change resolves as mktime does with tm_isdst = -1.
  local.tm_isdst = -1;
  // mktime returns -1 both on failure and for 1969-12-31 23:59:59 UTC;
  // only a success fills tm_wday in.
  local.tm_wday = -1;
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1) && local.tm_wday == -1) return std::nullopt;
  return timespec{seconds, nanoseconds};
}

bool SetLocalDate(const DateValue& date, const InstantSetter& setter) {
  if (!IsValidDate(date)) return false;
  const std::optional<LocalNow> now = ReadLocalNow();
  // Keeping the sub-second too leaves the time of day exactly as it ran.
  return now.has_value() && SetInstant(date, now->time, now->nanoseconds, setter);
}

bool SetLocalTime(const TimeValue& time, const InstantSetter& setter) {
  if (!IsValidTime(time)) return false;
  const std::optional<LocalNow> now = ReadLocalNow();
  return now.has_value() && SetInstant(now->date, time, kMidSecondNanos, setter);
}

}  // namespace tamrel::linux_host
