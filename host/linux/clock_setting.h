// How the panel asks for the clock to be set: its host is handed one that
// asks tamrel-clock (clock_requester.h); tests pass fakes. Nothing behind
// it in the panel sets the clock itself.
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
