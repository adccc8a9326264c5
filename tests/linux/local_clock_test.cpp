// The local clock through an injected setter: which instant a local date and
// time of day become, what each setter keeps, and what never reaches it.
#include "host/linux/local_clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/scoped_env.h"
#include "support/value_printers.h"
#include "support/zone_rows.h"

namespace tamrel::linux_host {
namespace {

// No floor below which nothing is set, for rows that name years past.
constexpr std::int64_t kNoFloor = std::numeric_limits<std::int64_t>::min();

timespec RealtimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Sets TZ for one test and puts the old value back afterwards; the C
// library reads TZ again after each change.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : tz_("TZ", zone) { tzset(); }

 private:
  struct ReadAgainAtEnd {
    ~ReadAgainAtEnd() { tzset(); }
  } readAgain_;  // destroyed after tz_ has put TZ back
  testing::ScopedEnv tz_;
};

// Records what would have been handed to clock_settime.
struct RecordingSetter {
  std::vector<timespec> calls;
  bool accept = true;
  InstantSetter AsSetter() {
    return [this](const timespec& instant) {
      calls.push_back(instant);
      return accept;
    };
  }
};

struct InstantRow {
  const char* zone;
  DateValue date;
  TimeValue time;
  // A time that exists twice, or not at all, may take either offset.
  std::vector<time_t> accepted;
};

TEST(LocalInstantTest, LocalDateAndTimeGiveTheInstant) {
  const InstantRow rows[] = {
      {"UTC", {2015, 6, 3}, {8, 30, 5}, {1433320205}},
      {"Asia/Shanghai", {2015, 6, 3}, {8, 30, 5}, {1433291405}},
      {"Europe/Berlin", {2015, 6, 3}, {8, 30, 5}, {1433313005}},   // summer, +2
      {"Europe/Berlin", {2015, 1, 15}, {12, 0, 0}, {1421319600}},  // winter, +1
      {"Europe/Berlin", {2015, 3, 29}, {3, 0, 0}, {1427590800}},   // just after the gap
      // Spring forward: 02:30 never happens that night.
      {"Europe/Berlin", {2015, 3, 29}, {2, 30, 0}, {1427589000, 1427592600}},
      // Autumn: 02:30 happens twice, first in summer time.
      {"Europe/Berlin", {2015, 10, 25}, {2, 30, 0}, {1445733000, 1445736600}},
      {"UTC", {2016, 2, 29}, {23, 59, 59}, {1456790399}},
      // mktime's failure value is also a real instant, one second before the epoch.
      {"UTC", {1969, 12, 31}, {23, 59, 59}, {-1}},
      {"Asia/Shanghai", {1970, 1, 1}, {7, 59, 59}, {-1}},
      {"UTC", {1970, 1, 1}, {0, 0, 0}, {0}},
      {"UTC", {2038, 1, 19}, {3, 14, 8}, {2147483648}},
      {"UTC", {9999, 12, 31}, {23, 59, 59}, {253402300799}},
      {"UTC", {1, 1, 1}, {0, 0, 0}, {-62135596800}},
  };
  for (const InstantRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.zone << " " << ::testing::PrintToString(row.date)
                                      << " " << ::testing::PrintToString(row.time));
    const ScopedZone zone(row.zone);
    const std::optional<timespec> instant =
        LocalInstant(row.date, row.time, 250'000'000, RealtimeNow());
    ASSERT_TRUE(instant.has_value());
    EXPECT_NE(std::ranges::find(row.accepted, instant->tv_sec), row.accepted.end())
        << "got " << instant->tv_sec;
    EXPECT_EQ(instant->tv_nsec, 250'000'000);
  }
}

TEST(LocalInstantTest, RejectsInvalidValuesAndSubSeconds) {
  const ScopedZone zone("UTC");
  const timespec now = RealtimeNow();
  EXPECT_FALSE(LocalInstant({2015, 2, 29}, {0, 0, 0}, 0, now));
  EXPECT_FALSE(LocalInstant({2015, 6, 3}, {24, 0, 0}, 0, now));
  EXPECT_FALSE(LocalInstant({2015, 6, 3}, {0, 0, 0}, -1, now));
  EXPECT_FALSE(LocalInstant({2015, 6, 3}, {0, 0, 0}, 1'000'000'000, now));
  EXPECT_TRUE(LocalInstant({2015, 6, 3}, {0, 0, 0}, 999'999'999, now));
}

std::tm LocalFields(const timespec& instant) {
  std::tm local{};
  localtime_r(&instant.tv_sec, &local);
  return local;
}

// Nanoseconds from `from` forward to `to` on the clock face, whatever their
// dates: in a zone without daylight saving, whole days apart read the same.
long long NanosOfDayAhead(const timespec& from, const timespec& to) {
  constexpr long long kDay = 86'400'000'000'000;
  const long long ahead = (to.tv_sec - from.tv_sec) * 1'000'000'000LL + (to.tv_nsec - from.tv_nsec);
  return (ahead % kDay + kDay) % kDay;
}

TEST(SetLocalTest, SetLocalDateKeepsTheTimeOfDay) {
  const ScopedZone zone("Asia/Shanghai");
  RecordingSetter setter;
  const timespec before = RealtimeNow();
  ASSERT_TRUE(SetLocalDate({2015, 6, 3}, setter.AsSetter(), kNoFloor));
  const timespec after = RealtimeNow();

  ASSERT_EQ(setter.calls.size(), 1u);
  const timespec& set = setter.calls[0];
  const std::tm fields = LocalFields(set);
  EXPECT_EQ(DateValue(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
            (DateValue{2015, 6, 3}));
  // The time of day, sub-second included, is the one read during the call.
  EXPECT_LE(NanosOfDayAhead(before, set), NanosOfDayAhead(before, after));
}

TEST(SetLocalTest, SetLocalTimeKeepsTheDateAndAimsMidSecond) {
  const ScopedZone zone("Europe/Berlin");
  RecordingSetter setter;
  const DateValue before = CurrentLocalNow().date;
  ASSERT_TRUE(SetLocalTimeOfDay({8, 30, 5}, setter.AsSetter(), kNoFloor));
  const DateValue after = CurrentLocalNow().date;

  ASSERT_EQ(setter.calls.size(), 1u);
  const std::tm set = LocalFields(setter.calls[0]);
  const DateValue kept{set.tm_year + 1900, set.tm_mon + 1, set.tm_mday};
  EXPECT_TRUE(kept == before || kept == after);  // midnight may pass meanwhile
  EXPECT_EQ(TimeValue(set.tm_hour, set.tm_min, set.tm_sec), (TimeValue{8, 30, 5}));
  EXPECT_EQ(setter.calls[0].tv_nsec, 500'000'000);
}

TEST(SetLocalTest, RefusalIsReported) {
  const ScopedZone zone("UTC");
  RecordingSetter setter;
  setter.accept = false;
  EXPECT_FALSE(SetLocalDate({2015, 6, 3}, setter.AsSetter(), kNoFloor));
  EXPECT_FALSE(SetLocalTimeOfDay({8, 30, 5}, setter.AsSetter(), kNoFloor));
  EXPECT_EQ(setter.calls.size(), 2u);
}

TEST(SetLocalTest, InvalidValuesNeverReachTheSetter) {
  const ScopedZone zone("UTC");
  RecordingSetter setter;
  const DateValue dates[] = {{2015, 2, 29}, {2015, 4, 31}, {2015, 0, 1}, {2015, 13, 1},
                             {2015, 6, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const DateValue& date : dates) {
    SCOPED_TRACE(::testing::PrintToString(date));
    EXPECT_FALSE(SetLocalDate(date, setter.AsSetter(), kNoFloor));
  }
  const TimeValue times[] = {{24, 0, 0}, {-1, 0, 0}, {0, 60, 0},
                             {0, 0, 60}, {0, -1, 0}, {0, 0, -1}};
  for (const TimeValue& time : times) {
    SCOPED_TRACE(::testing::PrintToString(time));
    EXPECT_FALSE(SetLocalTimeOfDay(time, setter.AsSetter(), kNoFloor));
  }
  EXPECT_TRUE(setter.calls.empty());
}

// A clock that the setter moves, reading `now` until then.
struct FakeRealtime {
  timespec now;
  std::vector<timespec> sets;
  InstantSetter Setter() {
    return [this](const timespec& instant) {
      sets.push_back(instant);
      now = instant;
      return true;
    };
  }
  InstantReader Reader() {
    return [this] { return std::optional<timespec>(now); };
  }
};

TEST(SetLocalTest, APassAtADaylightSavingChangeSetsTheInstantInEffect) {
  for (const testing::ZoneRow& row : testing::kZoneRows) {
    SCOPED_TRACE(::testing::Message() << row.zone << ": " << row.what);
    const ScopedZone zone(std::string(row.zone).c_str());
    FakeRealtime clock{{static_cast<time_t>(row.now), 250'000'000}, {}};
    ASSERT_TRUE(SetLocalDate(row.date, clock.Setter(), kNoFloor, clock.Reader()));
    ASSERT_TRUE(SetLocalTimeOfDay(row.time, clock.Setter(), kNoFloor, clock.Reader()));
    ASSERT_EQ(clock.sets.size(), 2u);
    const std::tm dated = LocalFields(clock.sets[0]);
    EXPECT_EQ(DateValue(dated.tm_year + 1900, dated.tm_mon + 1, dated.tm_mday), row.date);
    EXPECT_EQ(clock.sets[0].tv_nsec, 250'000'000);
    if (row.now == row.expected) {
      EXPECT_EQ(clock.sets[0].tv_sec, row.now) << "an agreeing clock moved";
    }
    EXPECT_EQ(clock.sets[1].tv_sec, row.expected);
    EXPECT_EQ(clock.sets[1].tv_nsec, 500'000'000);
  }
}

TEST(SetLocalTest, NothingBeforeTheFloorIsSet) {
  const ScopedZone zone("Asia/Shanghai");
  const std::int64_t floor = testing::kRowFloor;  // 2026-12-22 08:00 local
  // 2026-12-22 12:00 local.
  FakeRealtime clock{{1797940800 - 8 * 3600, 0}, {}};
  EXPECT_FALSE(SetLocalDate({2026, 12, 21}, clock.Setter(), floor, clock.Reader()));
  EXPECT_FALSE(SetLocalDate({2003, 6, 3}, clock.Setter(), floor, clock.Reader()));
  EXPECT_TRUE(clock.sets.empty());
  EXPECT_TRUE(SetLocalDate({2026, 12, 22}, clock.Setter(), floor, clock.Reader()));
  EXPECT_TRUE(SetLocalTimeOfDay({8, 30, 5}, clock.Setter(), floor, clock.Reader()));
  EXPECT_EQ(clock.sets.size(), 2u);

  // A clock that already reads before the floor gets no time of day that
  // leaves it there; its date is put right first.
  FakeRealtime behind{{1797940800 - 8 * 3600 - 86400, 0}, {}};
  EXPECT_FALSE(SetLocalTimeOfDay({8, 30, 5}, behind.Setter(), floor, behind.Reader()));
  EXPECT_TRUE(behind.sets.empty());

  // The real build floor is the floor when none is named.
  FakeRealtime real{RealtimeNow(), {}};
  EXPECT_FALSE(SetLocalDate({2003, 6, 3}, real.Setter(), BuildFloor(), real.Reader()));
  EXPECT_FALSE(SetLocalDate({2003, 6, 3}, real.Setter()));
  EXPECT_TRUE(real.sets.empty());
}

// The floor rows in the system's own zone data, as TZ names them: the C
// library's offsets for zones far from UTC, and for the farthest ad-hoc TZ.
TEST(SetLocalTest, TheFloorIsAnInstantInEveryZone) {
  for (const testing::FloorRow& row : testing::kFloorRows) {
    SCOPED_TRACE(::testing::Message() << row.zone << ": " << row.what);
    const ScopedZone zone(std::string(row.zone).c_str());
    FakeRealtime clock{{static_cast<time_t>(row.now), 250'000'000}, {}};
    const bool set = std::holds_alternative<DateValue>(row.set)
                         ? SetLocalDate(std::get<DateValue>(row.set), clock.Setter(),
                                        testing::kRowFloor, clock.Reader())
                         : SetLocalTimeOfDay(std::get<TimeValue>(row.set), clock.Setter(),
                                             testing::kRowFloor, clock.Reader());
    EXPECT_EQ(set, row.expected.has_value());
    if (!row.expected) {
      EXPECT_TRUE(clock.sets.empty()) << "the system was asked";
      continue;
    }
    ASSERT_EQ(clock.sets.size(), 1u);
    EXPECT_EQ(clock.sets[0].tv_sec, *row.expected);
  }
}

}  // namespace
}  // namespace tamrel::linux_host
