// The daylight-saving rows and the floor rows that both platforms' clocks
// are tested against, and a model of their zones' 2026 offsets for the
// tests that cannot use the system's zone data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "sync/date_time.h"

namespace tamrel::testing {

struct ZoneChange {
  std::int64_t at;  // UTC seconds
  int offsetAfter;  // seconds east
};

// A zone as its offset before 2026 and its changes during 2026.
struct ZoneModel {
  std::string_view name;  // its tz database name
  int offsetBefore;
  std::vector<ZoneChange> changes;

  std::optional<int> OffsetAt(std::int64_t utc) const {
    int offset = offsetBefore;
    for (const ZoneChange& change : changes) {
      if (utc >= change.at) offset = change.offsetAfter;
    }
    return offset;
  }
};

inline const ZoneModel& Zone(std::string_view name) {
  constexpr int kHour = 3600;
  static const std::vector<ZoneModel> zones = {
      {"Europe/Berlin", kHour, {{1774746000, 2 * kHour}, {1792890000, kHour}}},
      {"America/New_York", -5 * kHour, {{1772953200, -4 * kHour}, {1793512800, -5 * kHour}}},
      {"America/Santiago", -3 * kHour, {{1775358000, -4 * kHour}, {1788667200, -3 * kHour}}},
      {"Australia/Lord_Howe",
       11 * kHour,
       {{1775314800, 10 * kHour + 1800}, {1791041400, 11 * kHour}}},
      {"America/Los_Angeles", -8 * kHour, {{1772964000, -7 * kHour}, {1793523600, -8 * kHour}}},
      {"Pacific/Pago_Pago", -11 * kHour, {}},
      {"Pacific/Kiritimati", 14 * kHour, {}},
      // The farthest a POSIX TZ reaches, either way: 24:59:59.
      {"XXX-24:59:59", 25 * kHour - 1, {}},
      {"XXX+24:59:59", -(25 * kHour - 1), {}},
  };
  for (const ZoneModel& zone : zones) {
    if (zone.name == name) return zone;
  }
  return zones.front();
}

// A pass on a clock that reads `now` (UTC seconds, a quarter into the
// second): the page states `date` and `time`, the date is set, then the
// time; `expected` is the second the clock must end at (mid-second).
struct ZoneRow {
  std::string_view zone;
  std::int64_t now;
  DateValue date;
  TimeValue time;
  std::int64_t expected;
  std::string_view what;
};

inline const ZoneRow kZoneRows[] = {
    {"Europe/Berlin", 1792888200, {2026, 10, 25}, {2, 30, 0}, 1792888200, "first (CEST), agreeing"},
    {"Europe/Berlin", 1792891800, {2026, 10, 25}, {2, 30, 0}, 1792891800, "second (CET), agreeing"},
    {"Europe/Berlin", 1792891200, {2026, 10, 25}, {2, 30, 0}, 1792891800, "second, 10 min behind"},
    {"Europe/Berlin", 1792888800, {2026, 10, 25}, {2, 30, 0}, 1792888200, "first, 10 min ahead"},
    {"Europe/Berlin", 1792836000, {2026, 10, 25}, {12, 0, 0}, 1792926000, "a day behind across"},
    {"Europe/Berlin",
     1792801800,
     {2026, 10, 25},
     {2, 30, 0},
     1792888200,
     "a day behind, into the repeated hour"},
    {"Europe/Berlin",
     1774695600,
     {2026, 3, 29},
     {12, 0, 0},
     1774778400,
     "a day behind across spring"},
    {"Europe/Berlin", 1774744200, {2026, 3, 29}, {2, 30, 0}, 1774747800, "spring gap"},
    {"America/New_York",
     1793511000,
     {2026, 11, 1},
     {1, 30, 0},
     1793511000,
     "first (EDT), agreeing"},
    {"America/New_York",
     1793514600,
     {2026, 11, 1},
     {1, 30, 0},
     1793514600,
     "second (EST), agreeing"},
    {"America/New_York", 1793462400, {2026, 11, 1}, {12, 0, 0}, 1793552400, "a day behind across"},
    {"America/New_York",
     1772902800,
     {2026, 3, 8},
     {12, 0, 0},
     1772985600,
     "a day behind across spring"},
    {"America/New_York", 1772951400, {2026, 3, 8}, {2, 30, 0}, 1772955000, "spring gap"},
    {"America/Santiago",
     1775356200,
     {2026, 4, 4},
     {23, 30, 0},
     1775356200,
     "first (-03), agreeing"},
    {"America/Santiago",
     1775359800,
     {2026, 4, 4},
     {23, 30, 0},
     1775359800,
     "second (-04), agreeing"},
    {"America/Santiago",
     1775269800,
     {2026, 4, 4},
     {23, 30, 0},
     1775356200,
     "a day behind, into the repeated hour"},
    {"America/Santiago", 1775314800, {2026, 4, 5}, {12, 0, 0}, 1775404800, "a day behind across"},
    {"America/Santiago",
     1788624000,
     {2026, 9, 6},
     {12, 0, 0},
     1788706800,
     "a day behind across spring"},
    {"America/Santiago",
     1788665400,
     {2026, 9, 6},
     {0, 30, 0},
     1788669000,
     "spring gap at midnight"},
    {"Australia/Lord_Howe",
     1775313900,
     {2026, 4, 5},
     {1, 45, 0},
     1775313900,
     "first (+11), agreeing"},
    {"Australia/Lord_Howe",
     1775315700,
     {2026, 4, 5},
     {1, 45, 0},
     1775315700,
     "second (+10:30), agreeing"},
    {"Australia/Lord_Howe",
     1775264400,
     {2026, 4, 5},
     {12, 0, 0},
     1775352600,
     "a day behind across"},
    {"Australia/Lord_Howe",
     1790991000,
     {2026, 10, 4},
     {12, 0, 0},
     1791075600,
     "a day behind across spring"},
    {"Australia/Lord_Howe",
     1791040800,
     {2026, 10, 4},
     {2, 15, 0},
     1791042300,
     "spring half-hour gap"},
};

// The floor of the rows below: 2026-12-22 00:00:00 UTC, the start of a
// build's day.
inline constexpr std::int64_t kRowFloor = 1797897600;

// One setting on a clock that reads `now` (UTC seconds, a quarter into the
// second), in a zone far from UTC, around the floor: the page's date or time
// of day is set, and the clock ends at `expected` (UTC seconds), or nothing
// is asked of the system at all.
struct FloorRow {
  std::string_view zone;
  std::int64_t now;
  std::variant<DateValue, TimeValue> set;
  std::optional<std::int64_t> expected;
  std::string_view what;
};

inline constexpr std::int64_t kHourSeconds = 3600;
inline constexpr std::int64_t kDaySeconds = 86400;

inline const FloorRow kFloorRows[] = {
    // UTC-11: through the build's whole UTC day, its date is the day before.
    {"Pacific/Pago_Pago", kRowFloor + kHourSeconds, DateValue{2026, 12, 21},
     kRowFloor + kHourSeconds, "UTC-11, build day, the date kept"},
    {"Pacific/Pago_Pago", kRowFloor - kDaySeconds, DateValue{2026, 12, 21}, kRowFloor,
     "UTC-11, a day behind, onto the floor itself"},
    {"Pacific/Pago_Pago", kRowFloor + kHourSeconds, TimeValue{13, 0, 0}, kRowFloor,
     "UTC-11, time of day at the floor"},
    {"Pacific/Pago_Pago", kRowFloor + kHourSeconds, TimeValue{12, 59, 59}, std::nullopt,
     "UTC-11, time of day a second before the floor"},
    {"Pacific/Pago_Pago", kRowFloor + kHourSeconds, DateValue{2026, 12, 20}, std::nullopt,
     "UTC-11, the day before its build day"},
    // UTC+14: the build's date begins 14 hours before its UTC day.
    {"Pacific/Kiritimati", kRowFloor + kHourSeconds, DateValue{2026, 12, 22},
     kRowFloor + kHourSeconds, "UTC+14, build day, the date kept"},
    {"Pacific/Kiritimati", kRowFloor + kHourSeconds, TimeValue{14, 0, 0}, kRowFloor,
     "UTC+14, time of day at the floor"},
    {"Pacific/Kiritimati", kRowFloor + kHourSeconds, TimeValue{13, 59, 59}, std::nullopt,
     "UTC+14, time of day a second before the floor"},
    {"Pacific/Kiritimati", kRowFloor - 10 * kHourSeconds, DateValue{2026, 12, 22}, std::nullopt,
     "UTC+14, the build's date before its UTC day began"},
    {"Pacific/Kiritimati", kRowFloor - 10 * kHourSeconds, DateValue{2026, 12, 23},
     kRowFloor + 14 * kHourSeconds, "UTC+14, a day ahead of a clock before the floor"},
    // 2026-12-21 18:00 in Los Angeles is 02:00 on the build's UTC day.
    {"America/Los_Angeles", kRowFloor + 2 * kHourSeconds, DateValue{2026, 12, 21},
     kRowFloor + 2 * kHourSeconds, "UTC-8, build day, the date kept"},
    {"America/Los_Angeles", kRowFloor + 2 * kHourSeconds, TimeValue{18, 0, 0},
     kRowFloor + 2 * kHourSeconds, "UTC-8, build day, the time kept"},
    // An ad-hoc zone 24:59:59 east: local 2026-12-22 00:00:00 is
    // 2026-12-20 23:00:01 UTC, two days before the floor.
    {"XXX-24:59:59", kRowFloor - 71999, TimeValue{0, 0, 0}, std::nullopt,
     "24:59:59 east, the build's date at midnight"},
    {"XXX-24:59:59", kRowFloor, DateValue{2026, 12, 22}, std::nullopt,
     "24:59:59 east, the build's date"},
    {"XXX-24:59:59", kRowFloor, DateValue{2026, 12, 23}, kRowFloor,
     "24:59:59 east, the date at the floor"},
    {"XXX-24:59:59", kRowFloor, TimeValue{0, 59, 58}, std::nullopt,
     "24:59:59 east, a second before the floor"},
    {"XXX+24:59:59", kRowFloor + kHourSeconds, DateValue{2026, 12, 21}, kRowFloor + kHourSeconds,
     "24:59:59 west, the day before the build's date"},
    {"XXX+24:59:59", kRowFloor + kHourSeconds, TimeValue{0, 0, 0}, kRowFloor + kHourSeconds - 1,
     "24:59:59 west, midnight on the day before the build's date"},
    {"XXX+24:59:59", kRowFloor + kHourSeconds, DateValue{2026, 12, 20}, std::nullopt,
     "24:59:59 west, two days before the build's date"},
};

}  // namespace tamrel::testing
