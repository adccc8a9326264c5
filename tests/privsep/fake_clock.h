// A clock for the helper's serve loop in tests: it records every instant it
// is asked to set, in order, and never touches the system. Test support
// only.
#pragma once

#include <cerrno>
#include <vector>

#include "host/clock_instant.h"
#include "host/linux/clock_helper/priv_clock_helper.h"

namespace tamrel::testing {

struct FakeClock {
  std::vector<ClockInstant> applied;
  int refuseWith = 0;  // an errno to refuse every call with; 0 takes them
  int asked = 0;       // calls, refused ones included

  linux_host::InstantSetter Setter() {
    return [this](const ClockInstant& instant) {
      ++asked;
      if (refuseWith != 0) {
        errno = refuseWith;
        return false;
      }
      applied.push_back(instant);
      return true;
    };
  }
};

}  // namespace tamrel::testing
