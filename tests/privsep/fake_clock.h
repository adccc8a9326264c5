// A clock for the privileged parent in tests: it records every date and
// time of day it is asked to set, in order, and never touches the system.
// Test support only.
#pragma once

#include <cerrno>
#include <ostream>
#include <variant>
#include <vector>

#include "host/linux/priv_clock_parent.h"

namespace tamrel {

inline void PrintTo(const DateValue& date, std::ostream* out) {
  *out << date.year << '-' << date.month << '-' << date.day;
}

inline void PrintTo(const TimeValue& time, std::ostream* out) {
  *out << time.hour << ':' << time.minute << ':' << time.second;
}

}  // namespace tamrel

namespace tamrel::testing {

using ClockCall = std::variant<DateValue, TimeValue>;

struct FakeClock {
  std::vector<ClockCall> applied;
  int refuseWith = 0;  // an errno to refuse every call with; 0 takes them

  linux_host::ClockSetters Setters() {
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
