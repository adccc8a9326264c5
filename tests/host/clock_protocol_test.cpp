// The clock helper's records, on both platforms: which instants it takes,
// and which answers the panel can read.
#include "host/clock_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "host/civil_time.h"

namespace tamrel {
namespace {

// Raw requests and answers go through the clock protocol's functions as tables, each row holding
// the result it must give. A request is composed from a kind and an instant, then checked back
// against a floor; an answer is read into an outcome, and that outcome, or its absence, decides
// what becomes of the helper. Kinds are held as plain 32-bit numbers, so rows can also carry
// values that no enumerator has.
constexpr auto kDate = static_cast<std::uint32_t>(ClockRequestKind::SetDate);
constexpr auto kTime = static_cast<std::uint32_t>(ClockRequestKind::SetTime);
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

TEST(ClockProtocolTest, TheHelperTakesOnlyASaneInstantOfAKnownKind) {
  // A fixed floor in place of BuildFloor() keeps every row's distance from it the same whenever
  // the tests are built.
  const std::int64_t floor = CivilSeconds({2026, 12, 22}, {0, 0, 0});
  struct Row {
    const char* what;
    ClockRequest request;
    bool taken;
  };
  // Both ends of the range are inclusive: the floor and kLatestClockSeconds are taken, one second
  // beyond either is not. The row at floor - 1 with 999'999'999 nanoseconds is a single nanosecond
  // short and still refused. Nanoseconds must stay below a whole second.
  const Row rows[] = {
      {"the floor itself", {kDate, 0, floor}, true},
      {"the last second of 9999", {kTime, 999'999'999, kLatestClockSeconds}, true},
      {"mid-second, a time", {kTime, 500'000'000, floor + 86'400}, true},
      {"a second before the floor", {kDate, 999'999'999, floor - 1}, false},
      {"the epoch", {kTime, 0, 0}, false},
      {"before the epoch", {kTime, 0, -86'400}, false},
      {"the year 10000", {kDate, 0, kLatestClockSeconds + 1}, false},
      {"the least seconds", {kDate, 0, kInt64Min}, false},
      {"the most seconds", {kDate, 0, kInt64Max}, false},
      {"a whole second of nanoseconds", {kTime, 1'000'000'000, floor}, false},
      {"the most nanoseconds", {kTime, kUint32Max, floor}, false},
      {"no kind", {0, 0, floor}, false},
      {"a kind after the last", {3, 0, floor}, false},
      {"the most kind", {kUint32Max, 0, floor}, false},
  };
  for (const Row& row : rows) {
    const std::optional<ClockInstant> instant = CheckedInstant(row.request, floor);
    EXPECT_EQ(instant.has_value(), row.taken) << row.what;
    // A row wrongly taken has already failed above; its instant is compared only where one is
    // expected, and never read when empty.
    if (instant && row.taken) {
      EXPECT_EQ(*instant,
                (ClockInstant{row.request.seconds, static_cast<long>(row.request.nanoseconds)}))
          << row.what;
    }
  }
}

TEST(ClockProtocolTest, AComposedRequestChecksBackToItsInstant) {
  const ClockInstant instant{CivilSeconds({2027, 3, 28}, {1, 30, 0}), 500'000'000};
  for (const ClockRequestKind kind : {ClockRequestKind::SetDate, ClockRequestKind::SetTime}) {
    const ClockRequest request = ComposeClockRequest(kind, instant);
    // The kind is compared by itself because CheckedInstant gives back only the instant, so a
    // swapped kind would pass the next check unseen.
    EXPECT_EQ(request.kind, static_cast<std::uint32_t>(kind));
    EXPECT_EQ(CheckedInstant(request, BuildFloor()), instant);
  }
}

TEST(ClockProtocolTest, ThePanelReadsOnlyAnswersThatMeanSomething) {
  constexpr auto kDone = static_cast<std::uint32_t>(ClockAnswerKind::Done);
  constexpr auto kRefused = static_cast<std::uint32_t>(ClockAnswerKind::Refused);
  struct Row {
    ClockAnswer answer;
    std::optional<ClockRefusal> outcome;
  };
  // An empty outcome is not ClockRefusal::None: None means the clock was set, empty means the
  // answer cannot be understood. Kind and reason must agree, so a known kind with the wrong reason
  // is as unreadable as an unknown kind.
  const Row rows[] = {
      {DoneAnswer(), ClockRefusal::None},
      {RefusedAnswer(ClockRefusal::NoRight), ClockRefusal::NoRight},
      {RefusedAnswer(ClockRefusal::Invalid), ClockRefusal::Invalid},
      {RefusedAnswer(ClockRefusal::Failed), ClockRefusal::Failed},
      {{kDone, 1}, std::nullopt},     // done, yet with a reason
      {{kRefused, 0}, std::nullopt},  // refused for no reason
      {{kRefused, 4}, std::nullopt},
      {{kRefused, kUint32Max}, std::nullopt},
      {{0, 0}, std::nullopt},
      {{3, 0}, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OutcomeOf(row.answer), row.outcome)
        << "kind " << row.answer.kind << ", refusal " << row.answer.refusal;
  }
}

TEST(ClockProtocolTest, WhatBecomesOfTheHelper) {
  struct Row {
    const char* what;
    // The step expected when the helper can be replaced, and when it cannot.
    HelperNext replaceable, notReplaceable;
  };
  // Only the garbled answer depends on whether a replacement is possible. A readable refusal keeps
  // the helper, except NoRight, which ends the asking in both columns.
  const struct {
    std::optional<ClockRefusal> outcome;
    Row row;
  } answers[] = {
      {ClockRefusal::None, {"done", HelperNext::AskAgain, HelperNext::AskAgain}},
      {ClockRefusal::Invalid, {"invalid", HelperNext::AskAgain, HelperNext::AskAgain}},
      {ClockRefusal::Failed, {"failed", HelperNext::AskAgain, HelperNext::AskAgain}},
      {ClockRefusal::NoRight, {"no right", HelperNext::AskNoMore, HelperNext::AskNoMore}},
      {std::nullopt, {"garbled", HelperNext::Replace, HelperNext::AskNoMore}},
  };
  for (const auto& [outcome, row] : answers) {
    EXPECT_EQ(AfterAnswer(outcome, true), row.replaceable) << row.what;
    EXPECT_EQ(AfterAnswer(outcome, false), row.notReplaceable) << row.what;
  }
  // The first argument says whether the helper is gone, the second whether it can be replaced.
  // Without a replacement, a silent helper is waited for, while one that is gone is asked no more.
  EXPECT_EQ(AfterNoAnswer(false, true), HelperNext::Replace) << "silent";
  EXPECT_EQ(AfterNoAnswer(true, true), HelperNext::Replace) << "gone";
  EXPECT_EQ(AfterNoAnswer(false, false), HelperNext::Wait) << "silent, not replaceable";
  EXPECT_EQ(AfterNoAnswer(true, false), HelperNext::AskNoMore) << "gone, not replaceable";
}

}  // namespace
}  // namespace tamrel
