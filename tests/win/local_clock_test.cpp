// Setting the date or the time of day through a fake clock that models a
// zone's daylight-saving changes: the instant that reaches SetSystemTime.
#include "host/win/local_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/value_printers.h"
#include "support/zone_rows.h"

namespace tamrel::win_host {
namespace {

constexpr std::int64_t kNoFloor = std::numeric_limits<std::int64_t>::min();

std::int64_t SecondsOf(const SYSTEMTIME& t) {
  return CivilSeconds({t.wYear, t.wMonth, t.wDay}, {t.wHour, t.wMinute, t.wSecond});
}

// A clock in one of the modelled zones that moves only when written, and
// can be told to refuse.
class FakeClock {
 public:
  explicit FakeClock(std::int64_t utc, WORD milliseconds = 123,
                     const testing::ZoneModel& zone = testing::Zone("Europe/Berlin"))
      : zone_(zone) {
    const DateValue date = CivilDate(utc);
    const TimeValue time = CivilTime(utc);
    now = {static_cast<WORD>(date.year),
           static_cast<WORD>(date.month),
           0,
           static_cast<WORD>(date.day),
           static_cast<WORD>(time.hour),
           static_cast<WORD>(time.minute),
           static_cast<WORD>(time.second),
           milliseconds};
  }
  SYSTEMTIME now{};
  bool refuse = false;
  std::vector<SYSTEMTIME> writes;

  ClockApi Api() {
    return {[this] { return now; }, [this](std::int64_t utc) { return zone_.OffsetAt(utc); },
            [this](const SYSTEMTIME& value) {
              writes.push_back(value);
              if (refuse) return false;
              now = value;
              return true;
            }};
  }

 private:
  const testing::ZoneModel& zone_;
};

// 2026-12-21 23:59:58.123 in Berlin (+1).
constexpr std::int64_t kWinterEvening = 1797897598 - 3600;

TEST(LocalClockTest, ReadsDateAndTimeOfDay) {
  FakeClock clock(kWinterEvening);
  EXPECT_EQ(CurrentLocalNow(clock.Api()), (LocalNow{{2026, 12, 21}, {23, 59, 58}}));
}

TEST(LocalClockTest, DateKeepsTheTimeOfDay) {
  FakeClock clock(kWinterEvening);
  ASSERT_TRUE(SetLocalDate({2026, 6, 3}, clock.Api(), kNoFloor));
  ASSERT_EQ(clock.writes.size(), 1u);
  // 23:59:58.123 CEST is 21:59:58.123 UTC.
  EXPECT_EQ(SecondsOf(clock.writes[0]), CivilSeconds({2026, 6, 3}, {21, 59, 58}));
  EXPECT_EQ(clock.writes[0].wMilliseconds, 123);
}

TEST(LocalClockTest, TimeKeepsTheDateAndTakesTheMiddleOfTheSecond) {
  FakeClock clock(kWinterEvening);
  ASSERT_TRUE(SetLocalTimeOfDay({8, 30, 5}, clock.Api(), kNoFloor));
  ASSERT_EQ(clock.writes.size(), 1u);
  EXPECT_EQ(SecondsOf(clock.writes[0]), CivilSeconds({2026, 12, 21}, {7, 30, 5}));
  EXPECT_EQ(clock.writes[0].wMilliseconds, 500);
}

TEST(LocalClockTest, InvalidValuesNeverReachTheSystem) {
  FakeClock clock(kWinterEvening);
  for (const DateValue& date : {DateValue{2015, 2, 29}, DateValue{2015, 13, 1},
                                DateValue{2015, 4, 31}, DateValue{1600, 1, 1}, DateValue{0, 1, 1}})
    EXPECT_FALSE(SetLocalDate(date, clock.Api(), kNoFloor)) << ::testing::PrintToString(date);
  for (const TimeValue& time :
       {TimeValue{24, 0, 0}, TimeValue{0, 60, 0}, TimeValue{0, 0, 60}, TimeValue{-1, 0, 0}})
    EXPECT_FALSE(SetLocalTimeOfDay(time, clock.Api(), kNoFloor)) << ::testing::PrintToString(time);
  EXPECT_TRUE(clock.writes.empty());
  EXPECT_TRUE(SetLocalDate({2016, 2, 29}, clock.Api(), kNoFloor));  // leap day
}

TEST(LocalClockTest, RefusalIsReported) {
  FakeClock clock(kWinterEvening);
  clock.refuse = true;
  EXPECT_FALSE(SetLocalDate({2015, 6, 3}, clock.Api(), kNoFloor));
  EXPECT_FALSE(SetLocalTimeOfDay({8, 30, 5}, clock.Api(), kNoFloor));
  EXPECT_EQ(clock.writes.size(), 2u);
}

TEST(LocalClockTest, APassAtADaylightSavingChangeSetsTheInstantInEffect) {
  for (const testing::ZoneRow& row : testing::kZoneRows) {
    SCOPED_TRACE(::testing::Message() << row.zone << ": " << row.what);
    FakeClock clock(row.now, 250, testing::Zone(row.zone));
    ASSERT_TRUE(SetLocalDate(row.date, clock.Api(), kNoFloor));
    ASSERT_TRUE(SetLocalTimeOfDay(row.time, clock.Api(), kNoFloor));
    ASSERT_EQ(clock.writes.size(), 2u);
    if (row.now == row.expected) {
      EXPECT_EQ(SecondsOf(clock.writes[0]), row.now) << "an agreeing clock moved";
    }
    EXPECT_EQ(SecondsOf(clock.writes[1]), row.expected);
    EXPECT_EQ(clock.writes[1].wMilliseconds, 500);
  }
}

TEST(LocalClockTest, NothingBeforeTheFloorIsSet) {
  const std::int64_t floor = testing::kRowFloor;  // 2026-12-22 01:00 local
  FakeClock clock(kWinterEvening + 86400);        // 2026-12-22 23:59:58 local
  EXPECT_FALSE(SetLocalDate({2026, 12, 21}, clock.Api(), floor));
  EXPECT_FALSE(SetLocalDate({2003, 6, 3}, clock.Api(), floor));
  EXPECT_FALSE(SetLocalDate({2003, 6, 3}, clock.Api()));  // the real build floor
  EXPECT_TRUE(clock.writes.empty());
  EXPECT_TRUE(SetLocalDate({2026, 12, 22}, clock.Api(), floor));
  EXPECT_TRUE(SetLocalTimeOfDay({8, 30, 5}, clock.Api(), floor));
  EXPECT_EQ(clock.writes.size(), 2u);

  // A clock that reads before the floor gets no time of day that leaves it
  // there; its date is put right first.
  FakeClock behind(kWinterEvening);
  EXPECT_FALSE(SetLocalTimeOfDay({8, 30, 5}, behind.Api(), floor));
  EXPECT_TRUE(behind.writes.empty());
}

}  // namespace
}  // namespace tamrel::win_host
