// The one place where the program sets the system clock: tamrel-clock
// serves the panel's checked requests with it. The panel, `tamrel`, links
// none of this.
#pragma once

#include "host/clock_instant.h"

namespace tamrel::linux_host {

// clock_settime(CLOCK_REALTIME) to exactly `instant`; false, with errno
// set, when the system refuses or cannot hold it.
bool SetRealtimeClock(const ClockInstant& instant);

}  // namespace tamrel::linux_host
