// Ways out held while a date and time pair is in flight: the order of
// holds, releases and ways out, and when the end comes.
#include "host/win/pair_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamrel::win_host {
namespace {

TEST(PairHoldTest, AWayOutWaitsForTheReleaseOnlyWhileAPairIsInFlight) {
  // Each step: H hold, R release, E a way out; and how many ends have come
  // after it.
  const struct {
    const char* steps;
    std::vector<int> ends;
  } rows[] = {
      {"E", {1}},                  // no pair: at once
      {"HE", {0, 0}},              // held ...
      {"HER", {0, 0, 1}},          // ... and taken at the release
      {"HEER", {0, 0, 0, 1}},      // two ways out, one end
      {"HRE", {0, 0, 1}},          // released first: at once
      {"HRR", {0, 0, 0}},          // a release with nothing held ends nothing
      {"HERHR", {0, 0, 1, 1, 1}},  // taken once; the next pair holds nothing
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.steps);
    int ended = 0;
    PairHold hold([&ended] { ++ended; });
    std::vector<int> seen;
    for (const char step : std::string(row.steps)) {
      if (step == 'H') hold.Hold();
      if (step == 'R') hold.Release();
      if (step == 'E') hold.EndUnlessHeld();
      seen.push_back(ended);
    }
    EXPECT_EQ(seen, row.ends);
  }
}

}  // namespace
}  // namespace tamrel::win_host
