// How gtest prints a date or a time of day in a failure: 2026-12-22,
// 08:30:05. Test support only.
#pragma once

#include <iomanip>
#include <ostream>

#include "sync/date_time.h"

namespace tamrel {

inline void PrintTo(const DateValue& date, std::ostream* out) {
  *out << std::setfill('0') << std::setw(4) << date.year << '-' << std::setw(2) << date.month << '-'
       << std::setw(2) << date.day;
}

inline void PrintTo(const TimeValue& time, std::ostream* out) {
  *out << std::setfill('0') << std::setw(2) << time.hour << ':' << std::setw(2) << time.minute
       << ':' << std::setw(2) << time.second;
}

}  // namespace tamrel
