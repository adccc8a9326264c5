// A point on the computer's clock, and the earliest one it is ever set to.
// Standard C++ only; no zone is involved.
#pragma once

#include <cstdint>

namespace tamrel {

// A point in time: seconds since 1970-01-01 00:00:00 UTC and how far into
// that second.
struct ClockInstant {
  std::int64_t seconds = 0;
  long nanoseconds = 0;  // 0 to 999'999'999

  friend bool operator==(const ClockInstant&, const ClockInstant&) = default;
};

inline constexpr long kNanosPerSecond = 1'000'000'000;

// The earliest instant the clock is ever set to: the start (00:00:00 UTC)
// of the day the program was built, from its sources (the last commit, or
// SOURCE_DATE_EPOCH). No true clock reads earlier, whatever its zone.
std::int64_t BuildFloor();

}  // namespace tamrel
