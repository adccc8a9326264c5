// A clock for the helper's serve loop in tests: it records every date and
// time of day it is asked to set, in order, and never touches the system.
// Test support only.
#pragma once

#include <cerrno>
#include <ostream>
#include <variant>
#include <vector>

#include "host/linux/clock_setting.h"
#include "support/value_printers.h"

namespace tamrel::testing {

using ClockCall = std::variant<DateValue, TimeValue>;

struct FakeClock {
  std::vector<ClockCall> applied;
  int refuseWith = 0;  // an errno to refuse every call with; 0 takes them

  linux_host::ClockSetting Setting() {
    return {[this](const DateValue& date) { return Take(date); },
            [this](const TimeValue& time) { return Take(time); }};
  }

 private:
  bool Take(const ClockCall& call) {
    if (refuseWith != 0) {
      errno = refuseWith;
      return false;
    }
    applied.push_back(call);
    return true;
  }
};

}  // namespace tamrel::testing
