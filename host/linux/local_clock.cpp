// Reading the computer's local clock on Linux: the clock's calls for the
// shared rule (host/clock_policy.h).
#include "host/linux/local_clock.h"

#include <time.h>

#include <ctime>
#include <limits>
#include <utility>

namespace tamrel::linux_host {

std::optional<ClockInstant> ReadRealtimeClock() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  return ClockInstant{now.tv_sec, now.tv_nsec};
}

std::optional<int> LocalUtcOffsetAt(std::int64_t utcSeconds) {
  // Checked before the cast: with a 32-bit time_t, 2147483648 would otherwise narrow to a
  // different instant.
  if (utcSeconds < std::numeric_limits<time_t>::min() ||
      utcSeconds > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  const auto instant = static_cast<time_t>(utcSeconds);
  std::tm local{};
  // Even an instant that fits a 64-bit time_t can fail here, when its year overflows tm_year.
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  // Seconds east of UTC, daylight saving included: UTC+8 gives 28800.
  return static_cast<int>(local.tm_gmtoff);
}

// Only the instant can be injected; offsets still come from the process's zone.
ClockReader LocalClockReader(InstantReader now) { return {std::move(now), LocalUtcOffsetAt}; }

LocalNow CurrentLocalNow() { return LocalNowOf(LocalClockReader()); }

}  // namespace tamrel::linux_host
