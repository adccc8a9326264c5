// The daylight-saving rows that both platforms' clocks are tested against,
// and a model of the four zones' 2026 changes for the tests that cannot use
// the system's zone data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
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

}  // namespace tamrel::testing
