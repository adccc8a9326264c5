/*
 * Sets the system-wide real-time clock, after a range check on the seconds.
 */
#include "host/linux/clock_helper/system_clock.h"

#include <time.h>

#include <cerrno>
#include <limits>

namespace tamrel::linux_host {

bool SetRealtimeClock(const ClockInstant& instant) {
  // With a 32-bit time_t, 2147483648 seconds would not survive the cast below, so it fails before
  // the clock is touched.
  if (instant.seconds < std::numeric_limits<time_t>::min() ||
      instant.seconds > std::numeric_limits<time_t>::max()) {
    errno = EOVERFLOW;
    return false;
  }
  const timespec wanted{static_cast<time_t>(instant.seconds), instant.nanoseconds};
  return clock_settime(CLOCK_REALTIME, &wanted) == 0;
}

}  // namespace tamrel::linux_host
