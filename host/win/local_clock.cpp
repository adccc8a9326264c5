#include "host/win/local_clock.h"

#include <utility>

#include "host/win/system_time.h"

namespace tamrel::win_host {
namespace {

DateValue DateOf(const SYSTEMTIME& t) { return {t.wYear, t.wMonth, t.wDay}; }
TimeValue TimeOf(const SYSTEMTIME& t) { return {t.wHour, t.wMinute, t.wSecond}; }

std::optional<int> SystemUtcOffsetAt(std::int64_t seconds) {
  const std::optional<SYSTEMTIME> utc = SystemTimeAt(seconds);
  if (!utc) return std::nullopt;  // no zone is known for such a year
  SYSTEMTIME local{};
  // No zone named: the computer's own, with its rules for that year.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &*utc, &local)) return std::nullopt;
  return static_cast<int>(CivilSeconds(DateOf(local), TimeOf(local)) - seconds);
}

constexpr long kNanosPerMilli = 1'000'000;

// The shared rule's clock, on the calls in `api`, setting the half `kind`.
ClockAccess Access(const ClockApi& api, ClockRequestKind kind) {
  return {[&api]() -> std::optional<ClockInstant> {
            const SYSTEMTIME utc = api.readUtc();
            return ClockInstant{CivilSeconds(DateOf(utc), TimeOf(utc)),
                                utc.wMilliseconds * kNanosPerMilli};
          },
          api.utcOffsetAt,
          [&api, kind](const ClockInstant& instant) { return api.setInstant(kind, instant); }};
}

}  // namespace

ClockApi SystemClock(std::function<bool(ClockRequestKind, const ClockInstant&)> setInstant) {
  return {[] {
            SYSTEMTIME now{};
            GetSystemTime(&now);
            return now;
          },
          SystemUtcOffsetAt, std::move(setInstant)};
}

LocalNow CurrentLocalNow(const ClockApi& api) {
  // Reading sets nothing: either half will do.
  return LocalNowOf(Access(api, ClockRequestKind::SetDate));
}

bool SetLocalDate(const DateValue& date, const ClockApi& api, std::int64_t floor) {
  return SetDateKeepingTime(date, Access(api, ClockRequestKind::SetDate), floor);
}

bool SetLocalTimeOfDay(const TimeValue& time, const ClockApi& api, std::int64_t floor) {
  return SetTimeKeepingDate(time, Access(api, ClockRequestKind::SetTime), floor);
}

}  // namespace tamrel::win_host
