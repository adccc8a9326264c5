/*
 * Pairs the local date and time-of-day setters with a CLOCK_REALTIME writer.
 */
#include "host/linux/clock_helper/system_clock.h"

#include <time.h>

#include "host/linux/local_clock.h"

namespace tamrel::linux_host {

bool SetRealtimeClock(const timespec& instant) {
  // On failure errno stays as clock_settime left it: EPERM without CAP_SYS_TIME.
  return clock_settime(CLOCK_REALTIME, &instant) == 0;
}

ClockSetting SystemClockSetting() {
  return {[](const DateValue& date) { return SetLocalDate(date, SetRealtimeClock); },
          [](const TimeValue& time) { return SetLocalTimeOfDay(time, SetRealtimeClock); }};
}

}  // namespace tamrel::linux_host
