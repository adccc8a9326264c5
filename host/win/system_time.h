// An instant as Windows' SYSTEMTIME: the panel's zone lookup and the
// helper's set both make one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "host/civil_time.h"

namespace tamrel::win_host {

// SYSTEMTIME holds the years 1601 to 30827 and nothing outside them.
inline std::optional<SYSTEMTIME> SystemTimeAt(std::int64_t seconds, WORD milliseconds = 0) {
  const DateValue date = CivilDate(seconds);
  const TimeValue time = CivilTime(seconds);
  if (date.year < 1601 || date.year > 30827) return std::nullopt;
  return SYSTEMTIME{static_cast<WORD>(date.year),
                    static_cast<WORD>(date.month),
                    0,
                    static_cast<WORD>(date.day),
                    static_cast<WORD>(time.hour),
                    static_cast<WORD>(time.minute),
                    static_cast<WORD>(time.second),
                    milliseconds};
}

}  // namespace tamrel::win_host
