// The rule both clocks are set by, on a fake clock that models a zone: what
// each setting keeps, where in the second it lands, the occurrence taken at
// a daylight-saving change, and the floor, an instant whatever the zone.
#include "host/clock_policy.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "support/value_printers.h"
#include "support/zone_rows.h"

namespace tamrel {
namespace {

using testing::FloorRow;
using testing::ZoneModel;
using testing::ZoneRow;

constexpr std::int64_t kNoFloor = std::numeric_limits<std::int64_t>::min();

// A clock in one of the modelled zones that moves only when set, and can be
// told to refuse, or to be unreadable.
struct FakeClock {
  explicit FakeClock(std::int64_t utc, const ZoneModel& model = testing::Zone("Europe/Berlin"))
      : now(ClockInstant{utc, 250'000'000}), zone(model) {}

  std::optional<ClockInstant> now;
  const ZoneModel& zone;
  bool refuse = false;
  std::vector<ClockInstant> sets;

  ClockAccess Access() {
    return {[this] { return now; }, [this](std::int64_t utc) { return zone.OffsetAt(utc); },
            [this](const ClockInstant& instant) {
              sets.push_back(instant);
              if (refuse) return false;
              now = instant;
              return true;
            }};
  }
  DateValue LocalDate(const ClockInstant& instant) const {
    return CivilDate(instant.seconds + *zone.OffsetAt(instant.seconds));
  }
};

// 2026-12-21 23:59:58.25 in Berlin (+1).
constexpr std::int64_t kWinterEvening = 1797897598 - 3600;

TEST(ClockPolicyTest, ReadsTheLocalDateAndTimeOfOneReading) {
  FakeClock clock(kWinterEvening);
  const std::optional<LocalReading> now = ReadLocalClock(clock.Access());
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->date, (DateValue{2026, 12, 21}));
  EXPECT_EQ(now->time, (TimeValue{23, 59, 58}));
  EXPECT_EQ(now->nanoseconds, 250'000'000);
  EXPECT_EQ(now->utcOffset, 3600);
  EXPECT_EQ(LocalNowOf(clock.Access()), (LocalNow{{2026, 12, 21}, {23, 59, 58}}));
}

TEST(ClockPolicyTest, DateKeepsTheTimeOfDayToTheSubSecond) {
  FakeClock clock(kWinterEvening);
  ASSERT_TRUE(SetDateKeepingTime({2026, 6, 3}, clock.Access(), kNoFloor));
  ASSERT_EQ(clock.sets.size(), 1u);
  // 23:59:58.25 CEST is 21:59:58.25 UTC.
  EXPECT_EQ(clock.sets[0], (ClockInstant{CivilSeconds({2026, 6, 3}, {21, 59, 58}), 250'000'000}));
}

TEST(ClockPolicyTest, TimeKeepsTheDateAndTakesTheMiddleOfTheSecond) {
  FakeClock clock(kWinterEvening);
  ASSERT_TRUE(SetTimeKeepingDate({8, 30, 5}, clock.Access(), kNoFloor));
  ASSERT_EQ(clock.sets.size(), 1u);
  EXPECT_EQ(clock.sets[0], (ClockInstant{CivilSeconds({2026, 12, 21}, {7, 30, 5}), 500'000'000}));
}

TEST(ClockPolicyTest, InvalidValuesAndAnUnreadableClockNeverReachTheSystem) {
  FakeClock clock(kWinterEvening);
  for (const DateValue& date : {DateValue{2015, 2, 29}, DateValue{2015, 13, 1},
                                DateValue{2015, 4, 31}, DateValue{0, 1, 1}, DateValue{10000, 1, 1}})
    EXPECT_FALSE(SetDateKeepingTime(date, clock.Access(), kNoFloor))
        << ::testing::PrintToString(date);
  for (const TimeValue& time :
       {TimeValue{24, 0, 0}, TimeValue{0, 60, 0}, TimeValue{0, 0, 60}, TimeValue{-1, 0, 0}})
    EXPECT_FALSE(SetTimeKeepingDate(time, clock.Access(), kNoFloor))
        << ::testing::PrintToString(time);

  FakeClock unreadable(kWinterEvening);
  unreadable.now.reset();
  EXPECT_FALSE(SetDateKeepingTime({2026, 12, 22}, unreadable.Access(), kNoFloor));
  EXPECT_FALSE(SetTimeKeepingDate({8, 30, 5}, unreadable.Access(), kNoFloor));
  EXPECT_EQ(LocalNowOf(unreadable.Access()), LocalNow{});

  // A zone that cannot say its offset gives no instant to set.
  FakeClock noZone(kWinterEvening);
  ClockAccess access = noZone.Access();
  access.utcOffsetAt = [](std::int64_t) { return std::optional<int>(); };
  EXPECT_FALSE(SetDateKeepingTime({2026, 12, 22}, access, kNoFloor));
  EXPECT_FALSE(SetTimeKeepingDate({8, 30, 5}, access, kNoFloor));

  EXPECT_TRUE(clock.sets.empty());
  EXPECT_TRUE(unreadable.sets.empty());
  EXPECT_TRUE(noZone.sets.empty());
  EXPECT_TRUE(SetDateKeepingTime({2016, 2, 29}, clock.Access(), kNoFloor));  // leap day
}

TEST(ClockPolicyTest, RefusalIsReported) {
  FakeClock clock(kWinterEvening);
  clock.refuse = true;
  EXPECT_FALSE(SetDateKeepingTime({2015, 6, 3}, clock.Access(), kNoFloor));
  EXPECT_FALSE(SetTimeKeepingDate({8, 30, 5}, clock.Access(), kNoFloor));
  EXPECT_EQ(clock.sets.size(), 2u);
}

TEST(ClockPolicyTest, APassAtADaylightSavingChangeSetsTheInstantInEffect) {
  for (const ZoneRow& row : testing::kZoneRows) {
    SCOPED_TRACE(::testing::Message() << row.zone << ": " << row.what);
    FakeClock clock(row.now, testing::Zone(row.zone));
    ASSERT_TRUE(SetDateKeepingTime(row.date, clock.Access(), kNoFloor));
    ASSERT_TRUE(SetTimeKeepingDate(row.time, clock.Access(), kNoFloor));
    ASSERT_EQ(clock.sets.size(), 2u);
    EXPECT_EQ(clock.LocalDate(clock.sets[0]), row.date);
    EXPECT_EQ(clock.sets[0].nanoseconds, 250'000'000);
    if (row.now == row.expected) {
      EXPECT_EQ(clock.sets[0].seconds, row.now) << "an agreeing clock moved";
    }
    EXPECT_EQ(clock.sets[1], (ClockInstant{row.expected, 500'000'000}));
  }
}

bool SetRow(const FloorRow& row, FakeClock& clock) {
  if (const auto* date = std::get_if<DateValue>(&row.set)) {
    return SetDateKeepingTime(*date, clock.Access(), testing::kRowFloor);
  }
  return SetTimeKeepingDate(std::get<TimeValue>(row.set), clock.Access(), testing::kRowFloor);
}

TEST(ClockPolicyTest, TheFloorIsAnInstantWhateverTheZone) {
  for (const FloorRow& row : testing::kFloorRows) {
    SCOPED_TRACE(::testing::Message() << row.zone << ": " << row.what);
    FakeClock clock(row.now, testing::Zone(row.zone));
    ASSERT_EQ(clock.zone.name, row.zone);
    EXPECT_EQ(SetRow(row, clock), row.expected.has_value());
    if (!row.expected) {
      EXPECT_TRUE(clock.sets.empty()) << "the system was asked";
      continue;
    }
    ASSERT_EQ(clock.sets.size(), 1u);
    EXPECT_EQ(clock.sets[0].seconds, *row.expected);
  }
}

TEST(ClockPolicyTest, TheBuildFloorIsTheStartOfARecentUtcDay) {
  const std::int64_t floor = BuildFloor();
  EXPECT_EQ(CivilTime(floor), (TimeValue{0, 0, 0}));
  EXPECT_TRUE(IsValidDate(CivilDate(floor)));
  // These sources were written no earlier than this.
  EXPECT_GE(floor, CivilSeconds({2026, 12, 1}, {0, 0, 0}));
  FakeClock clock(floor + 3600);
  EXPECT_FALSE(SetDateKeepingTime({2003, 6, 3}, clock.Access(), floor));
  EXPECT_TRUE(clock.sets.empty());
}

}  // namespace
}  // namespace tamrel
