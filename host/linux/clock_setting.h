// How the clock is set: the one setter type of the Linux host. The panel
// hands its host one that asks tamrel-clock; the helper serves requests
// with one that sets the system clock (clock_helper/system_clock.h); tests
// pass fakes.
#pragma once

#include <functional>

#include "sync/date_time.h"

namespace tamrel::linux_host {

// Each returns false when the clock was not set, with errno set to why.
struct ClockSetting {
  std::function<bool(const DateValue&)> setDate;
  std::function<bool(const TimeValue&)> setTime;
};

}  // namespace tamrel::linux_host
