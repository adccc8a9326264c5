// The guard that the helper's tests pass before anything can reach
// clock_settime: they run only inside a user namespace other than the
// machine's first one, where no capability is a right over the real clock.
#pragma once

#include <fstream>

namespace tamrel::testing {

// The first user namespace maps every uid onto itself: "0 0 4294967295".
// Any other map means a namespace of our own. A nested namespace that maps
// the same way reads as the first one, which errs on the safe side.
inline bool InsideUserNamespace() {
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 0, outside = 0, count = 0;
  if (!(map >> inside >> outside >> count)) return false;
  return !(inside == 0 && outside == 0 && count == 4294967295UL);
}

}  // namespace tamrel::testing
