// Calendar arithmetic on seconds since 1970-01-01 00:00:00, with no zone:
// what both the clock rule and the helper's check reckon with. Standard
// C++ only.
#pragma once

#include <cstdint>

#include "sync/date_time.h"

namespace tamrel {

// Seconds from 1970-01-01 00:00:00 to a date and time of day, reckoned as if
// in UTC; and back. Proleptic Gregorian, any year the values hold.
std::int64_t CivilSeconds(const DateValue& date, const TimeValue& time);
DateValue CivilDate(std::int64_t seconds);
TimeValue CivilTime(std::int64_t seconds);

}  // namespace tamrel
