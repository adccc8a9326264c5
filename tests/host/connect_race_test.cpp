// The order and timing of one name's connection attempts, the same table on
// every platform. Each case plays out a race as the platforms drive it: start
// what is due, wait for the next outcome or the next due time, tell the race.
#include "host/connect_race.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tamrel {
namespace {

using Millis = ConnectRace::Millis;
constexpr AddressFamily k4 = AddressFamily::IPv4;
constexpr AddressFamily k6 = AddressFamily::IPv6;

// Results are indexes into the resolver's list. For {6, 4, 4, 4, 6} the turns take 0 (IPv6), 1
// (IPv4), 4 (IPv6) and 2 (IPv4); then IPv6 has run out and 3 follows. Within a family the
// resolver's order is kept.
TEST(AttemptOrderTest, FamiliesTakeTurnsFromTheResolversFirst) {
  const struct {
    std::vector<AddressFamily> families;
    std::vector<std::size_t> order;
  } rows[] = {
      {{}, {}},
      {{k4}, {0}},
      {{k6, k4}, {0, 1}},
      {{k4, k6}, {0, 1}},
      {{k6, k6, k4, k4}, {0, 2, 1, 3}},
      {{k4, k4, k4, k6}, {0, 3, 1, 2}},
      {{k6, k4, k4, k4, k6}, {0, 1, 4, 2, 3}},
      {{k4, k4, k4}, {0, 1, 2}},
      {{k6, k4, k6, k4}, {0, 1, 2, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.order));
    EXPECT_EQ(AttemptOrder(row.families), row.order);
  }
}

// What the network does with an attempt, counted from when it starts.
struct Outcome {
  enum Kind { Connects, Fails, Hangs } kind;
  // Has no meaning for `Hangs`, which never produces an outcome.
  std::int64_t afterMs = 0;
};
constexpr Outcome kHangs{Outcome::Hangs};
Outcome ConnectsAfter(std::int64_t ms) { return {Outcome::Connects, ms}; }
Outcome FailsAfter(std::int64_t ms) { return {Outcome::Fails, ms}; }

// How a race went, in milliseconds from its start.
struct Played {
  std::vector<std::pair<std::int64_t, std::size_t>> starts;  // (when, address)
  std::optional<std::size_t> winner;
  bool lost = false;
  std::int64_t endMs = -1;  // when it was won or lost; -1 while undecided

  // Compares every field, so a case fails on a wrong start time or order even when the right
  // address wins.
  bool operator==(const Played&) const = default;
};

void PrintTo(const Played& played, std::ostream* out) {
  *out << "starts " << ::testing::PrintToString(played.starts) << ", ";
  if (played.winner) *out << "won by " << *played.winner << " at " << played.endMs;
  if (played.lost) *out << "lost at " << played.endMs;
  if (!played.winner && !played.lost) *out << "undecided";
}

// Drives a race the way the platforms do, on a clock that does not start
// at zero (Windows' tick count never does).
Played Play(const std::vector<AddressFamily>& families, const std::vector<Outcome>& outcomes) {
  // A race that counted from zero instead of from the start it was given would go wrong here.
  const Millis origin{7'200'000};
  ConnectRace race(families, origin);
  // Sorted by time, and entries with the same time keep the order they were added in, so outcomes
  // that fall together are told in the order their attempts began.
  std::multimap<Millis, std::pair<std::size_t, Outcome::Kind>> outcomesDue;
  Played played;
  Millis now = origin;
  for (;;) {
    // Asking also begins the attempt, so the loop goes on until nothing more is due at this
    // moment.
    while (const std::optional<std::size_t> address = race.NextDue(now)) {
      played.starts.emplace_back((now - origin).count(), *address);
      const Outcome outcome = outcomes.at(*address);
      if (outcome.kind != Outcome::Hangs)
        outcomesDue.emplace(now + Millis(outcome.afterMs), std::pair(*address, outcome.kind));
    }
    // Looked at after the starts, so an attempt wrongly begun once the race is decided would show
    // up in `starts`. With no addresses the race ends here on the first round, at 0 ms.
    if (race.Winner() || race.Lost()) {
      played.winner = race.Winner();
      played.lost = race.Lost();
      played.endMs = (now - origin).count();
      return played;
    }
    std::optional<Millis> next = race.NextDueAt();
    // Time jumps to whichever comes first, an outcome or a due start. When both fall on the same
    // moment, the outcome is told first and the start follows on the next round.
    if (!outcomesDue.empty() && (!next || outcomesDue.begin()->first < *next))
      next = outcomesDue.begin()->first;
    if (!next) return played;  // everything hangs: the fetch's deadline ends it
    // Keeps the clock from going back should the due time already have passed.
    now = std::max(now, *next);
    // Tells everything that has come in by now, even after a win, so the race itself must ignore
    // latecomers.
    for (auto at = outcomesDue.begin(); at != outcomesDue.end() && at->first <= now;
         at = outcomesDue.erase(at)) {
      const auto [address, kind] = at->second;
      if (kind == Outcome::Connects) {
        race.Connected(address);
      } else {
        // A failure carries the time because it can make the next attempt due at once, while a
        // connection ends the race.
        race.Failed(address, now);
      }
    }
  }
}

// Only the failure of the latest attempt hurries the next. With address 0 hanging, 1 starts at 250
// and fails at 260, so 2 starts at 260. When 0 fails at 300, after 1 has begun, 2 still waits
// until 500.
TEST(ConnectRaceTest, Races) {
  using Starts = std::vector<std::pair<std::int64_t, std::size_t>>;
  const struct {
    const char* what;
    std::vector<AddressFamily> families;
    std::vector<Outcome> outcomes;
    Played played;
  } rows[] = {
      {"a dropped IPv6 address first: IPv4 begins 250 ms later",
       {k6, k4},
       {kHangs, ConnectsAfter(1)},
       {Starts{{0, 0}, {250, 1}}, 1, false, 251}},
      {"a dropped IPv4 address first, the same",
       {k4, k6},
       {kHangs, ConnectsAfter(1)},
       {Starts{{0, 0}, {250, 1}}, 1, false, 251}},
      {"a refused first address: the next begins at once",
       {k6, k4},
       {FailsAfter(1), ConnectsAfter(1)},
       {Starts{{0, 0}, {1, 1}}, 1, false, 2}},
      {"attempts that fail as they start: each next at once",
       {k6, k4, k6, k4},
       {FailsAfter(0), FailsAfter(0), FailsAfter(0), ConnectsAfter(0)},
       {Starts{{0, 0}, {0, 1}, {0, 2}, {0, 3}}, 3, false, 0}},
      {"a first address that answers in time is the only one tried",
       {k6, k4},
       {ConnectsAfter(5), ConnectsAfter(1)},
       {Starts{{0, 0}}, 0, false, 5}},
      {"a slow first address still wins when it connects first",
       {k6, k4},
       {ConnectsAfter(300), ConnectsAfter(100)},
       {Starts{{0, 0}, {250, 1}}, 0, false, 300}},
      {"a later address overtakes a slow first one",
       {k6, k4},
       {ConnectsAfter(400), ConnectsAfter(50)},
       {Starts{{0, 0}, {250, 1}}, 1, false, 300}},
      {"families alternate, 250 ms apart, while nothing answers",
       {k6, k6, k4, k4},
       {kHangs, kHangs, kHangs, ConnectsAfter(1)},
       {Starts{{0, 0}, {250, 2}, {500, 1}, {750, 3}}, 3, false, 751}},
      {"an earlier attempt failing does not hurry the next",
       {k6, k4, k6},
       {FailsAfter(300), kHangs, ConnectsAfter(1)},
       {Starts{{0, 0}, {250, 1}, {500, 2}}, 2, false, 501}},
      {"the latest failing while an earlier one waits: the next at once",
       {k6, k4, k6},
       {kHangs, FailsAfter(10), ConnectsAfter(1)},
       {Starts{{0, 0}, {250, 1}, {260, 2}}, 2, false, 261}},
      {"every attempt refused: lost when the last fails",
       {k6, k4, k4},
       {FailsAfter(10), FailsAfter(10), FailsAfter(10)},
       {Starts{{0, 0}, {10, 1}, {20, 2}}, std::nullopt, true, 30}},
      {"lost only once the slowest failure is in",
       {k6, k4},
       {FailsAfter(900), FailsAfter(10)},
       {Starts{{0, 0}, {250, 1}}, std::nullopt, true, 900}},
      {"every address dropped: all begun, nothing decided",
       {k6, k4, k6},
       {kHangs, kHangs, kHangs},
       {Starts{{0, 0}, {250, 1}, {500, 2}}, std::nullopt, false, -1}},
      {"a single address", {k4}, {ConnectsAfter(30)}, {Starts{{0, 0}}, 0, false, 30}},
      {"no address at all is lost at once", {}, {}, {Starts{}, std::nullopt, true, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Play(row.families, row.outcomes), row.played);
  }
}

// Reports about attempts that are not pending must change nothing: neither the next due time nor
// the result.
TEST(ConnectRaceTest, OnlyAPendingAttemptCounts) {
  const std::vector<AddressFamily> families{k6, k4, k6};
  const Millis start{1000};
  ConnectRace race(families, start);
  ASSERT_EQ(race.NextDue(start), 0u);
  EXPECT_EQ(race.NextDue(start + Millis(249)), std::nullopt);
  EXPECT_EQ(race.NextDueAt(), start + ConnectRace::kAttemptDelay);

  race.Failed(1, start + Millis(10));  // never begun
  race.Failed(7, start + Millis(10));  // no such address
  EXPECT_FALSE(race.Connected(2));
  // Had either stray failure counted, the next attempt would now be due at 10 ms.
  EXPECT_EQ(race.NextDueAt(), start + ConnectRace::kAttemptDelay);

  race.Failed(0, start + Millis(20));
  race.Failed(0, start + Millis(30));  // told twice
  EXPECT_FALSE(race.Connected(0));     // already failed
  // Asked as of 20 ms on purpose: if the repeated report at 30 had moved the due time, nothing
  // would be due yet.
  ASSERT_EQ(race.NextDue(start + Millis(20)), 1u);
  // The delay runs from when the latest attempt began: 20 + 250 = 270.
  ASSERT_EQ(race.NextDue(start + Millis(270)), 2u);
  EXPECT_EQ(race.NextDueAt(), std::nullopt);  // all begun
  // One address has failed, but two attempts are still pending, so the race is open though nothing
  // is left to start.
  EXPECT_FALSE(race.Lost());

  EXPECT_TRUE(race.Connected(2));
  EXPECT_FALSE(race.Connected(1));  // too late: the race is won
  // A failure told after the win must neither take the winner away nor turn the race into a lost
  // one.
  race.Failed(1, start + Millis(300));
  EXPECT_EQ(race.Winner(), 2u);
  EXPECT_FALSE(race.Lost());
}

}  // namespace
}  // namespace tamrel
