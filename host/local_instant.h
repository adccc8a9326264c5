// Which instant a local date and time of day stand for. Both platforms'
// clocks follow this rule; standard C++ only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "host/civil_time.h"

namespace tamrel {

// The zone's UTC offset (seconds east) in effect at a UTC instant, or
// nullopt when the platform cannot say.
using UtcOffsetAt = std::function<std::optional<int>(std::int64_t utcSeconds)>;

// The UTC instant at which the local clock reads `localSeconds`
// (CivilSeconds of the local date and time).
// - A reading that occurs twice (the hour repeated when the clocks go back)
//   gives the occurrence whose offset is `currentOffset`, the one in effect
//   now: a clock that already reads right stays where it is, and one that
//   is off lands on the nearer reading. Failing that, the occurrence whose
//   offset is closest to it.
// - A reading that never occurs (the gap when the clocks go forward) is
//   taken with the offset before the gap, so it lands as far past the gap's
//   start as it was meant to be past it.
// Zones whose offset changes twice within about a day are not told apart.
std::optional<std::int64_t> InstantOfLocal(std::int64_t localSeconds, int currentOffset,
                                           const UtcOffsetAt& offsetAt);

}  // namespace tamrel
