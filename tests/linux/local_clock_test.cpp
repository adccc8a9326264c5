// The panel's clock on Linux, in the system's own zone data: the shared
// clock rows, and which instant a local date and time of day become.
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

#include "support/clock_rows.h"
#include "support/scoped_env.h"
#include "support/value_printers.h"
#include "support/zone_rows.h"

namespace tamrel::linux_host {
namespace {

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

struct InstantRow {
  const char* zone;
  DateValue date;
  TimeValue time;
  // A time that exists twice, or not at all, may take either offset.
  std::vector<std::int64_t> accepted;
};

// The instant of a local date and time in the zone TZ names, by the shared
// rule with the offsets the C library reads.
std::optional<ClockInstant> LocalInstant(const DateValue& date, const TimeValue& time,
                                         long nanoseconds) {
  const std::optional<int> offset = LocalUtcOffsetAt(ReadRealtimeClock()->seconds);
  if (!offset) return std::nullopt;
  return InstantOfLocalReading(date, time, nanoseconds, *offset, LocalUtcOffsetAt);
}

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
    const std::optional<ClockInstant> instant = LocalInstant(row.date, row.time, 250'000'000);
    ASSERT_TRUE(instant.has_value());
    EXPECT_NE(std::ranges::find(row.accepted, instant->seconds), row.accepted.end())
        << "got " << instant->seconds;
    EXPECT_EQ(instant->nanoseconds, 250'000'000);
  }
}

// The panel's clock in the zone TZ names, through the C library, reading
// `now`: the shared rows in the system's own zone data.
std::optional<ClockInstant> SystemZoneInstant(std::string_view zoneName, const ClockInstant& now,
                                              const testing::ClockSet& set, std::int64_t floor) {
  const ScopedZone zone(std::string(zoneName).c_str());
  const ClockReader clock = LocalClockReader([now] { return std::optional<ClockInstant>(now); });
  if (const auto* date = std::get_if<DateValue>(&set)) return InstantForDate(*date, clock, floor);
  return InstantForTime(std::get<TimeValue>(set), clock, floor);
}

TEST(LocalClockTest, TheClockRows) { testing::ExpectClockRows(SystemZoneInstant); }

TEST(LocalClockTest, APassAtADaylightSavingChangeSetsTheInstantInEffect) {
  testing::ExpectZoneRows(SystemZoneInstant);
}

// The C library's offsets for zones far from UTC, and for the farthest
// ad-hoc TZ.
TEST(LocalClockTest, TheFloorIsAnInstantInEveryZone) {
  testing::ExpectFloorRows(SystemZoneInstant);
}

TEST(LocalClockTest, ReadsTheRealClock) {
  const ScopedZone zone("UTC");
  const std::optional<ClockInstant> before = ReadRealtimeClock();
  const DateValue date = CurrentLocalNow().date;
  const std::optional<ClockInstant> after = ReadRealtimeClock();
  ASSERT_TRUE(before && after);
  EXPECT_TRUE(date == CivilDate(before->seconds) || date == CivilDate(after->seconds));
}

}  // namespace
}  // namespace tamrel::linux_host
