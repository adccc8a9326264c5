// The rule both clocks follow: which instant a local reading stands for at
// a daylight-saving change.
#include "host/local_instant.h"

#include <gtest/gtest.h>

#include "support/zone_rows.h"

namespace tamrel {
namespace {

using testing::kZoneRows;
using testing::ZoneModel;
using testing::ZoneRow;

// Dereferences the offset unchecked, so the zone must know it for the instant asked about.
std::int64_t LocalOf(std::int64_t utc, const ZoneModel& zone) { return utc + *zone.OffsetAt(utc); }

// The pass's two settings, in the rule's terms: the date keeping the time
// of day, then the time of day keeping the date.
TEST(InstantOfLocalTest, APassLandsOnTheOccurrenceInEffect) {
  // Each row changes the date first and the time of day second, as two separate settings. The
  // second starts from where the first landed, which may lie on the other side of a change.
  for (const ZoneRow& row : kZoneRows) {
    SCOPED_TRACE(::testing::Message() << row.zone << ": " << row.what);
    const ZoneModel& zone = testing::Zone(row.zone);
    const UtcOffsetAt offsetAt = [&zone](std::int64_t utc) { return zone.OffsetAt(utc); };

    const std::int64_t keptTime = LocalOf(row.now, zone);
    const std::optional<std::int64_t> dated = InstantOfLocal(
        CivilSeconds(row.date, CivilTime(keptTime)), *zone.OffsetAt(row.now), offsetAt);
    ASSERT_TRUE(dated.has_value());
    EXPECT_EQ(CivilDate(LocalOf(*dated, zone)), row.date);

    // The offset passed in is the one in force at the dated instant, not at the row's starting
    // one.
    const std::optional<std::int64_t> timed = InstantOfLocal(
        CivilSeconds(CivilDate(LocalOf(*dated, zone)), row.time), *zone.OffsetAt(*dated), offsetAt);
    ASSERT_TRUE(timed.has_value());
    EXPECT_EQ(*timed, row.expected);
    // When start and goal are the same, the halfway point must not stray either, even where a
    // local reading occurs twice.
    if (row.now == row.expected) {
      EXPECT_EQ(*dated, row.now) << "an agreeing clock moved";
    }
  }
}

// The offset passed in, 0, must not be used as a fallback.
TEST(InstantOfLocalTest, AnUnknownOffsetGivesNoInstant) {
  const UtcOffsetAt unknown = [](std::int64_t) { return std::optional<int>(); };
  EXPECT_FALSE(InstantOfLocal(0, 0, unknown).has_value());
}

// The row at -1 needs division that rounds down; rounding towards zero would put it on 1 January
// 1970. The 2000 row is a leap day in a century year, and the last two are the ends of years 1 to
// 9999.
TEST(CivilSecondsTest, RoundTripsAcrossTheCalendar) {
  struct Row {
    DateValue date;
    TimeValue time;
    std::int64_t seconds;
  };
  const Row rows[] = {
      {{1970, 1, 1}, {0, 0, 0}, 0},           {{1969, 12, 31}, {23, 59, 59}, -1},
      {{2000, 2, 29}, {12, 0, 0}, 951825600}, {{2026, 12, 31}, {23, 59, 59}, 1798761599},
      {{1, 1, 1}, {0, 0, 0}, -62135596800},   {{9999, 12, 31}, {23, 59, 59}, 253402300799},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(CivilSeconds(row.date, row.time), row.seconds);
    EXPECT_EQ(CivilDate(row.seconds), row.date);
    EXPECT_EQ(CivilTime(row.seconds), row.time);
  }
}

}  // namespace
}  // namespace tamrel
