// The computer's local clock as the pass sees it: read once for both lines'
// halves, and set one half at a time.
#pragma once

#include "sync/date_time.h"

namespace tamrel {

// One reading of the local clock: the date and the time of day belong to
// the same instant.
struct LocalNow {
  DateValue date;
  TimeValue time;

  friend bool operator==(const LocalNow&, const LocalNow&) = default;
};

class LocalClock {
 public:
  LocalClock() = default;
  LocalClock(const LocalClock&) = delete;
  LocalClock& operator=(const LocalClock&) = delete;
  virtual ~LocalClock() = default;

  // The local date and time of day now. Should the clock be unreadable,
  // the zero values (for the date, no valid date).
  virtual LocalNow ReadNow() = 0;

  // Set the local date keeping the time of day, or the local time of day
  // keeping the date. False when the system refuses (no right to change
  // the clock) or the value is not a valid date or time.
  virtual bool SetSystemDate(const DateValue& date) = 0;
  virtual bool SetSystemTime(const TimeValue& time) = 0;
};

}  // namespace tamrel
