#include "host/local_instant.h"

#include <array>
#include <cstdlib>

namespace tamrel {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

}  // namespace

std::optional<std::int64_t> InstantOfLocal(std::int64_t localSeconds, int currentOffset,
                                           const UtcOffsetAt& offsetAt) {
  // Every zone's offset lies within a day of UTC, so a day either side of
  // the reading is safely before and after every instant it could mean.
  const std::optional<int> before = offsetAt(localSeconds - kSecondsPerDay);
  const std::optional<int> after = offsetAt(localSeconds + kSecondsPerDay);
  if (!before || !after) return std::nullopt;
  std::optional<std::int64_t> chosen;
  int chosenDistance = 0;
  for (const int offset : std::array{currentOffset, *before, *after}) {
    const std::int64_t instant = localSeconds - offset;
    // An offset is one of the reading's occurrences when it holds there.
    if (offsetAt(instant) != offset) continue;
    const int distance = std::abs(offset - currentOffset);
    if (!chosen || distance < chosenDistance || (distance == chosenDistance && instant < *chosen)) {
      chosen = instant;
      chosenDistance = distance;
    }
  }
  if (chosen) return chosen;
  return localSeconds - *before;  // in a gap
}

}  // namespace tamrel
