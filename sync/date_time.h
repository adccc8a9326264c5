// Plain local date and time-of-day values shared by the core and the hosts.
// No time zone is attached: every value is the computer's local reckoning.
#pragma once

namespace tamrel {

struct DateValue {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31, valid for the month

  friend bool operator==(const DateValue&, const DateValue&) = default;
};

struct TimeValue {
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59

  friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

// True for a real Gregorian calendar date (leap years counted).
bool IsValidDate(const DateValue& date);
bool IsValidTime(const TimeValue& time);

}  // namespace tamrel
