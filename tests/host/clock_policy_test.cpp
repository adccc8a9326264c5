// The rule both clocks are set by, on a fake clock that models a zone: the
// shared clock rows (support/clock_rows.h), a reading, and what never
// reaches the system.
#include "host/clock_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

#include "support/clock_rows.h"
#include "support/value_printers.h"
#include "support/zone_rows.h"

namespace tamrel {
namespace {

using testing::ZoneModel;

// A clock in one of the modelled zones that moves only when set, and can be
// told to refuse, or to be unreadable.
struct FakeClock {
  explicit FakeClock(ClockInstant at, const ZoneModel& model = testing::Zone("Europe/Berlin"))
      : now(at), zone(model) {}

  // Empty stands for a clock that cannot be read.
  std::optional<ClockInstant> now;
  const ZoneModel& zone;
  bool refuse = false;
  // Holds what was asked for, refused or not, so an empty list proves that the system was never
  // reached.
  std::vector<ClockInstant> sets;

  ClockAccess Access() {
    ClockAccess access;
    access.readNow = [this] { return now; };
    access.utcOffsetAt = [this](std::int64_t utc) { return zone.OffsetAt(utc); };
    access.setInstant = [this](const ClockInstant& instant) {
      sets.push_back(instant);
      if (refuse) return false;
      now = instant;
      return true;
    };
    return access;
  }
};

std::optional<ClockInstant> ModelledInstant(std::string_view zone, const ClockInstant& now,
                                            const testing::ClockSet& set, std::int64_t floor) {
  FakeClock clock(now, testing::Zone(zone));
  if (const auto* date = std::get_if<DateValue>(&set)) {
    return InstantForDate(*date, clock.Access(), floor);
  }
  return InstantForTime(std::get<TimeValue>(set), clock.Access(), floor);
}

TEST(ClockPolicyTest, TheClockRows) { testing::ExpectClockRows(ModelledInstant); }

TEST(ClockPolicyTest, APassAtADaylightSavingChangeSetsTheInstantInEffect) {
  testing::ExpectZoneRows(ModelledInstant);
}

TEST(ClockPolicyTest, TheFloorIsAnInstantWhateverTheZone) {
  testing::ExpectFloorRows(ModelledInstant);
}

// 2026-12-21 23:59:58.25 in Berlin (+1).
constexpr ClockInstant kWinterEvening{1797897598 - 3600, 250'000'000};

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

TEST(ClockPolicyTest, AnUnreadableClockOrZoneGivesNothingToSet) {
  FakeClock unreadable(kWinterEvening);
  unreadable.now.reset();
  EXPECT_FALSE(InstantForDate({2026, 12, 22}, unreadable.Access(), testing::kNoFloor));
  EXPECT_FALSE(InstantForTime({8, 30, 5}, unreadable.Access(), testing::kNoFloor));
  EXPECT_EQ(LocalNowOf(unreadable.Access()), LocalNow{});

  // A zone that cannot say its offset gives no instant to set.
  FakeClock noZone(kWinterEvening);
  ClockAccess access = noZone.Access();
  access.utcOffsetAt = [](std::int64_t) { return std::optional<int>(); };
  EXPECT_FALSE(InstantForDate({2026, 12, 22}, access, testing::kNoFloor));
  EXPECT_FALSE(InstantForTime({8, 30, 5}, access, testing::kNoFloor));
}

// Where one process reads and sets the clock.
TEST(ClockPolicyTest, SettingAsksTheSystemOnlyForAnInstantAndReportsItsRefusal) {
  FakeClock clock(kWinterEvening);
  EXPECT_FALSE(SetDateKeepingTime({2015, 2, 29}, clock.Access(), testing::kNoFloor));
  EXPECT_FALSE(SetTimeKeepingDate({8, 30, 5}, clock.Access(), BuildFloor() + 86'400 * 366));
  EXPECT_TRUE(clock.sets.empty());
  EXPECT_TRUE(SetTimeKeepingDate({8, 30, 5}, clock.Access(), testing::kNoFloor));
  clock.refuse = true;
  EXPECT_FALSE(SetDateKeepingTime({2015, 6, 3}, clock.Access(), testing::kNoFloor));
  EXPECT_EQ(clock.sets.size(), 2u);
}

TEST(ClockPolicyTest, TheBuildFloorIsTheStartOfARecentUtcDay) {
  const std::int64_t floor = BuildFloor();
  EXPECT_EQ(CivilTime(floor), (TimeValue{0, 0, 0}));
  EXPECT_TRUE(IsValidDate(CivilDate(floor)));
  // These sources were written no earlier than this.
  EXPECT_GE(floor, CivilSeconds({2026, 12, 1}, {0, 0, 0}));
  FakeClock clock({floor + 3600, 0});
  EXPECT_FALSE(InstantForDate({2003, 6, 3}, clock.Access(), floor));
}

}  // namespace
}  // namespace tamrel
