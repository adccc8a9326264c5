// The one place where the program sets the system clock: tamrel-clock
// serves the panel's checked requests with it. The panel, `tamrel`, links
// none of this.
#pragma once

#include <ctime>

#include "host/linux/clock_setting.h"

namespace tamrel::linux_host {

// clock_settime(CLOCK_REALTIME); false when the system refuses.
bool SetRealtimeClock(const timespec& instant);

// Sets this process's clock: SetLocalDate / SetLocalTimeOfDay with
// SetRealtimeClock, floored at the start of the build's UTC day.
ClockSetting SystemClockSetting();

}  // namespace tamrel::linux_host
