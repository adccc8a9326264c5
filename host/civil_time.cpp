/*
 * Converts calendar values to signed seconds and back by way of whole days, validating nothing and
 * rounding down so that moments before 1970 work too.
 */
#include "host/civil_time.h"

namespace tamrel {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Days from 1970-01-01 to a civil date, and back (Howard Hinnant's
// algorithms, exact for every proleptic Gregorian date).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so a leap day falls last: 1970-01-01 becomes year 1969, era 4,
  // yoe 369, doy 306, doe 135080, and the result is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DateValue CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// Rounds toward minus infinity for a positive b, where plain division truncates: FloorDiv(-1,
// 86400) is -1, not 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0); }

}  // namespace

std::int64_t CivilSeconds(const DateValue& date, const TimeValue& time) {
  return DaysFromCivil(date.year, date.month, date.day) * kSecondsPerDay + time.hour * 3600 +
         time.minute * 60 + time.second;
}

DateValue CivilDate(std::int64_t seconds) {
  return CivilFromDays(FloorDiv(seconds, kSecondsPerDay));
}

TimeValue CivilTime(std::int64_t seconds) {
  // The floored day keeps this within 0 to 86399, so -1 second reads 23:59:59.
  const auto of = static_cast<int>(seconds - FloorDiv(seconds, kSecondsPerDay) * kSecondsPerDay);
  return {of / 3600, of / 60 % 60, of % 60};
}

}  // namespace tamrel
