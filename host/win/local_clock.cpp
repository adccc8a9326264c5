#include "host/win/local_clock.h"

namespace tamrel::win_host {
namespace {

// SYSTEMTIME cannot hold years outside these; SetSystemTime would refuse them.
constexpr int kFirstSystemYear = 1601;
constexpr int kLastSystemYear = 30827;

// Enables SE_SYSTEMTIME_NAME in the process token for its lifetime and puts
// the previous state back, so the right is switched on only for the call.
class SystemTimePrivilege {
 public:
  SystemTimePrivilege() {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_)) {
      token_ = nullptr;
      return;
    }
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, SE_SYSTEMTIME_NAME, &wanted.Privileges[0].Luid)) return;
    DWORD size = sizeof(previous_);
    // A token without the privilege "succeeds" with ERROR_NOT_ALL_ASSIGNED;
    // SetSystemTime then refuses on its own, so there is nothing to undo.
    adjusted_ =
        AdjustTokenPrivileges(token_, FALSE, &wanted, sizeof(previous_), &previous_, &size) != 0 &&
        GetLastError() == ERROR_SUCCESS;
  }
  ~SystemTimePrivilege() {
    if (adjusted_) AdjustTokenPrivileges(token_, FALSE, &previous_, 0, nullptr, nullptr);
    if (token_) CloseHandle(token_);
  }
  SystemTimePrivilege(const SystemTimePrivilege&) = delete;
  SystemTimePrivilege& operator=(const SystemTimePrivilege&) = delete;

 private:
  HANDLE token_ = nullptr;
  TOKEN_PRIVILEGES previous_{};
  bool adjusted_ = false;
};

bool WriteUtcWithPrivilege(const SYSTEMTIME& utc) {
  const SystemTimePrivilege privilege;
  return SetSystemTime(&utc) != 0;
}

WORD ToWord(int value) { return static_cast<WORD>(value); }

DateValue DateOf(const SYSTEMTIME& t) { return {t.wYear, t.wMonth, t.wDay}; }
TimeValue TimeOf(const SYSTEMTIME& t) { return {t.wHour, t.wMinute, t.wSecond}; }

std::optional<SYSTEMTIME> SystemTimeAt(std::int64_t seconds, WORD milliseconds) {
  const DateValue date = CivilDate(seconds);
  const TimeValue time = CivilTime(seconds);
  if (date.year < kFirstSystemYear || date.year > kLastSystemYear) return std::nullopt;
  return SYSTEMTIME{ToWord(date.year),   ToWord(date.month), 0,
                    ToWord(date.day),    ToWord(time.hour),  ToWord(time.minute),
                    ToWord(time.second), milliseconds};
}

std::optional<int> SystemUtcOffsetAt(std::int64_t seconds) {
  const std::optional<SYSTEMTIME> utc = SystemTimeAt(seconds, 0);
  if (!utc) return std::nullopt;
  SYSTEMTIME local{};
  // No zone named: the computer's own, with its rules for that year.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &*utc, &local)) return std::nullopt;
  return static_cast<int>(CivilSeconds(DateOf(local), TimeOf(local)) - seconds);
}

constexpr long kNanosPerMilli = 1'000'000;

// The shared rule's clock, on the calls in `api`.
ClockAccess Access(const ClockApi& api) {
  return {[&api]() -> std::optional<ClockInstant> {
            const SYSTEMTIME utc = api.readUtc();
            return ClockInstant{CivilSeconds(DateOf(utc), TimeOf(utc)),
                                utc.wMilliseconds * kNanosPerMilli};
          },
          api.utcOffsetAt,
          [&api](const ClockInstant& instant) {
            const auto milliseconds = static_cast<WORD>(instant.nanoseconds / kNanosPerMilli);
            const std::optional<SYSTEMTIME> utc = SystemTimeAt(instant.seconds, milliseconds);
            return utc.has_value() && api.writeUtc(*utc);
          }};
}

}  // namespace

const ClockApi& SystemClock() {
  static const ClockApi api{
      [] {
        SYSTEMTIME now{};
        GetSystemTime(&now);
        return now;
      },
      SystemUtcOffsetAt,
      WriteUtcWithPrivilege,
  };
  return api;
}

LocalNow CurrentLocalNow(const ClockApi& api) { return LocalNowOf(Access(api)); }

bool SetLocalDate(const DateValue& date, const ClockApi& api, std::int64_t floor) {
  return SetDateKeepingTime(date, Access(api), floor);
}

bool SetLocalTimeOfDay(const TimeValue& time, const ClockApi& api, std::int64_t floor) {
  return SetTimeKeepingDate(time, Access(api), floor);
}

}  // namespace tamrel::win_host
