// The clock rows: what each setting keeps, where in the second it lands,
// what is never set, the occurrence taken at a daylight-saving change, and
// the floor, an instant whatever the zone. One table, run against every
// platform's clock by the drivers below: each platform's test supplies
// only its way from a clock reading to the instant it would set.
// Test support only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "host/civil_time.h"
#include "host/clock_instant.h"
#include "support/value_printers.h"
#include "support/zone_rows.h"

namespace tamrel::testing {

using ClockSet = std::variant<DateValue, TimeValue>;

inline constexpr std::int64_t kNoFloor = std::numeric_limits<std::int64_t>::min();

// The platform's clock, in `zone` (a name of Zone()), reading `now`: the
// instant it would set for `set`, at `floor`; nullopt when it would set
// nothing.
using InstantFor = std::function<std::optional<ClockInstant>(
    std::string_view zone, const ClockInstant& now, const ClockSet& set, std::int64_t floor)>;

// One setting on a clock that reads `now`.
struct ClockRow {
  std::string_view what;
  std::string_view zone;
  ClockInstant now;
  ClockSet set;
  std::optional<ClockInstant> expected;
};

inline std::vector<ClockRow> ClockRows() {
  // 2026-12-21 23:59:58.25 in Berlin (+1).
  const ClockInstant winterEvening{1797897598 - 3600, 250'000'000};
  std::vector<ClockRow> rows = {
      // 23:59:58.25 CEST is 21:59:58.25 UTC.
      {"a date keeps the time of day to the sub-second", "Europe/Berlin", winterEvening,
       DateValue{2026, 6, 3}, ClockInstant{CivilSeconds({2026, 6, 3}, {21, 59, 58}), 250'000'000}},
      {"a time keeps the date, mid-second", "Europe/Berlin", winterEvening, TimeValue{8, 30, 5},
       ClockInstant{CivilSeconds({2026, 12, 21}, {7, 30, 5}), 500'000'000}},
      {"a leap day", "Europe/Berlin", winterEvening, DateValue{2016, 2, 29},
       ClockInstant{CivilSeconds({2016, 2, 29}, {22, 59, 58}), 250'000'000}},
  };
  for (const DateValue& date :
       {DateValue{2015, 2, 29}, DateValue{2015, 13, 1}, DateValue{2015, 4, 31},
        DateValue{2015, 6, 0}, DateValue{0, 1, 1}, DateValue{10000, 1, 1}}) {
    rows.push_back({"no such date", "Europe/Berlin", winterEvening, date, std::nullopt});
  }
  for (const TimeValue& time : {TimeValue{24, 0, 0}, TimeValue{0, 60, 0}, TimeValue{0, 0, 60},
                                TimeValue{-1, 0, 0}, TimeValue{0, 0, -1}}) {
    rows.push_back({"no such time", "Europe/Berlin", winterEvening, time, std::nullopt});
  }
  return rows;
}

// Runs ClockRows, with no floor.
inline void ExpectClockRows(const InstantFor& instantFor) {
  for (const ClockRow& row : ClockRows()) {
    SCOPED_TRACE(::testing::Message()
                 << row.what << ": "
                 << std::visit([](const auto& v) { return ::testing::PrintToString(v); }, row.set));
    const std::optional<ClockInstant> got = instantFor(row.zone, row.now, row.set, kNoFloor);
    EXPECT_EQ(got.has_value(), row.expected.has_value());
    if (got && row.expected) {
      EXPECT_EQ(*got, *row.expected);
    }
  }
}

// Runs kZoneRows: a pass sets the date, then the time on the clock the date
// left.
inline void ExpectZoneRows(const InstantFor& instantFor) {
  for (const ZoneRow& row : kZoneRows) {
    SCOPED_TRACE(::testing::Message() << row.zone << ": " << row.what);
    const std::optional<ClockInstant> dated =
        instantFor(row.zone, {row.now, 250'000'000}, row.date, kNoFloor);
    ASSERT_TRUE(dated.has_value());
    const ZoneModel& zone = Zone(row.zone);
    EXPECT_EQ(CivilDate(dated->seconds + *zone.OffsetAt(dated->seconds)), row.date);
    EXPECT_EQ(dated->nanoseconds, 250'000'000);
    if (row.now == row.expected) {
      EXPECT_EQ(dated->seconds, row.now) << "an agreeing clock moved";
    }
    const std::optional<ClockInstant> timed = instantFor(row.zone, *dated, row.time, kNoFloor);
    ASSERT_TRUE(timed.has_value());
    EXPECT_EQ(*timed, (ClockInstant{row.expected, 500'000'000}));
  }
}

// Runs kFloorRows at kRowFloor.
inline void ExpectFloorRows(const InstantFor& instantFor) {
  for (const FloorRow& row : kFloorRows) {
    SCOPED_TRACE(::testing::Message() << row.zone << ": " << row.what);
    const std::optional<ClockInstant> got =
        instantFor(row.zone, {row.now, 250'000'000}, row.set, kRowFloor);
    EXPECT_EQ(got.has_value(), row.expected.has_value());
    if (got && row.expected) {
      EXPECT_EQ(got->seconds, *row.expected);
    }
  }
}

}  // namespace tamrel::testing
