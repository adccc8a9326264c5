// The computer's local clock on Windows: reading it with GetLocalTime and
// setting the date or the time of day with SetLocalTime, holding the
// system-time privilege only for the call.
#pragma once

#include <windows.h>

#include <functional>

#include "sync/date_time.h"

namespace tamrel::win_host {

// The few clock calls made to Windows; tests hand in their own.
struct ClockApi {
  std::function<SYSTEMTIME()> readLocal;
  // SetLocalTime; false when the system refuses.
  std::function<bool(const SYSTEMTIME&)> writeLocal;
  // Which daylight-saving period the clock is in now (any value that
  // changes when the period does, e.g. GetTimeZoneInformation's result).
  std::function<DWORD()> daylightPeriod;
};

// The real calls; writeLocal enables SE_SYSTEMTIME_NAME around SetLocalTime.
const ClockApi& SystemClock();

DateValue CurrentLocalDate(const ClockApi& api = SystemClock());
TimeValue CurrentLocalTime(const ClockApi& api = SystemClock());

// Set the date keeping the time of day / the time of day (at the middle of
// the stated second) keeping the date. False for an invalid value or when
// the system refuses.
bool SetLocalDate(const DateValue& date, const ClockApi& api = SystemClock());
bool SetLocalTimeOfDay(const TimeValue& time, const ClockApi& api = SystemClock());

}  // namespace tamrel::win_host
