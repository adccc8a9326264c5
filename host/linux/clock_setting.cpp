/*
 * Adapts the local-clock setters to ClockSetting, passing them no clock writer.
 */
#include "host/linux/clock_setting.h"

#include "host/linux/local_clock.h"

namespace tamrel::linux_host {

ClockSetting LocalClockSetting() {
  // Nothing is captured, so no object must outlive the result.
  return {[](const DateValue& date) { return SetLocalDate(date); },
          [](const TimeValue& time) { return SetLocalTimeOfDay(time); }};
}

}  // namespace tamrel::linux_host
