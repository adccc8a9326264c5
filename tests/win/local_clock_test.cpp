// Setting the date or the time of day through a fake clock: what reaches
// SetLocalTime, and the second call across a daylight-saving change.
#include "host/win/local_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamrel::win_host {
namespace {

// A clock that moves only when written, and can be told to refuse or to
// switch daylight-saving period on the first write.
class FakeClock {
 public:
  SYSTEMTIME now{2026, 12, 1, 21, 23, 59, 58, 123};
  bool refuse = false;
  bool periodChangesOnFirstWrite = false;
  DWORD period = TIME_ZONE_ID_STANDARD;
  std::vector<SYSTEMTIME> writes;

  ClockApi Api() {
    return {[this] { return now; },
            [this](const SYSTEMTIME& value) {
              writes.push_back(value);
              if (refuse) return false;
              now = value;
              if (periodChangesOnFirstWrite && writes.size() == 1) period = TIME_ZONE_ID_DAYLIGHT;
              return true;
            },
            [this] { return period; }};
  }
};

void ExpectTime(const SYSTEMTIME& t, WORD year, WORD month, WORD day, WORD hour, WORD minute,
                WORD second, WORD ms) {
  EXPECT_EQ(t.wYear, year);
  EXPECT_EQ(t.wMonth, month);
  EXPECT_EQ(t.wDay, day);
  EXPECT_EQ(t.wHour, hour);
  EXPECT_EQ(t.wMinute, minute);
  EXPECT_EQ(t.wSecond, second);
  EXPECT_EQ(t.wMilliseconds, ms);
}

TEST(LocalClockTest, ReadsDateAndTimeOfDay) {
  FakeClock clock;
  EXPECT_EQ(CurrentLocalDate(clock.Api()), (DateValue{2026, 12, 21}));
  EXPECT_EQ(CurrentLocalTime(clock.Api()), (TimeValue{23, 59, 58}));
}

TEST(LocalClockTest, DateKeepsTheTimeOfDay) {
  FakeClock clock;
  ASSERT_TRUE(SetLocalDate({2015, 6, 3}, clock.Api()));
  ASSERT_EQ(clock.writes.size(), 1u);
  ExpectTime(clock.writes[0], 2015, 6, 3, 23, 59, 58, 123);
}

TEST(LocalClockTest, TimeKeepsTheDateAndTakesTheMiddleOfTheSecond) {
  FakeClock clock;
  ASSERT_TRUE(SetLocalTimeOfDay({8, 30, 5}, clock.Api()));
  ASSERT_EQ(clock.writes.size(), 1u);
  ExpectTime(clock.writes[0], 2026, 12, 21, 8, 30, 5, 500);
}

TEST(LocalClockTest, InvalidValuesNeverReachTheSystem) {
  FakeClock clock;
  for (const DateValue& date : {DateValue{2015, 2, 29}, DateValue{2015, 13, 1},
                                DateValue{2015, 4, 31}, DateValue{1600, 1, 1}, DateValue{0, 1, 1}})
    EXPECT_FALSE(SetLocalDate(date, clock.Api()))
        << date.year << "-" << date.month << "-" << date.day;
  for (const TimeValue& time : {TimeValue{24, 0, 0}, TimeValue{0, 60, 0}, TimeValue{0, 0, 60},
                                TimeValue{-1, 0, 0}})
    EXPECT_FALSE(SetLocalTimeOfDay(time, clock.Api())) << time.hour << ":" << time.minute;
  EXPECT_TRUE(clock.writes.empty());
  EXPECT_TRUE(SetLocalDate({2016, 2, 29}, clock.Api()));  // leap day
}

TEST(LocalClockTest, RefusalIsReportedAndNotRetried) {
  FakeClock clock;
  clock.refuse = true;
  clock.periodChangesOnFirstWrite = true;
  EXPECT_FALSE(SetLocalDate({2015, 6, 3}, clock.Api()));
  EXPECT_FALSE(SetLocalTimeOfDay({8, 30, 5}, clock.Api()));
  EXPECT_EQ(clock.writes.size(), 2u);
}

TEST(LocalClockTest, DaylightSavingChangeGetsASecondCall) {
  for (bool changes : {false, true}) {
    FakeClock clock;
    clock.periodChangesOnFirstWrite = changes;
    ASSERT_TRUE(SetLocalTimeOfDay({2, 30, 0}, clock.Api()));
    ASSERT_EQ(clock.writes.size(), changes ? 2u : 1u) << "period changes: " << changes;
    for (const SYSTEMTIME& write : clock.writes) ExpectTime(write, 2026, 12, 21, 2, 30, 0, 500);
  }
}

}  // namespace
}  // namespace tamrel::win_host
