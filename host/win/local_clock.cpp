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

// One reading of the clock, in local time, with the offset in effect.
struct LocalNow {
  DateValue date;
  TimeValue time;
  WORD milliseconds = 0;
  int utcOffset = 0;
};

std::optional<LocalNow> ReadLocalNow(const ClockApi& api) {
  const SYSTEMTIME utc = api.readUtc();
  const std::int64_t seconds = CivilSeconds(DateOf(utc), TimeOf(utc));
  const std::optional<int> offset = api.utcOffsetAt(seconds);
  if (!offset) return std::nullopt;
  return LocalNow{CivilDate(seconds + *offset), CivilTime(seconds + *offset), utc.wMilliseconds,
                  *offset};
}

bool WriteLocal(const DateValue& date, const TimeValue& time, WORD milliseconds, int currentOffset,
                const ClockApi& api) {
  const std::optional<std::int64_t> instant =
      InstantOfLocal(CivilSeconds(date, time), currentOffset, api.utcOffsetAt);
  if (!instant) return false;
  const std::optional<SYSTEMTIME> utc = SystemTimeAt(*instant, milliseconds);
  return utc.has_value() && api.writeUtc(*utc);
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

DateValue CurrentLocalDate(const ClockApi& api) {
  const std::optional<LocalNow> now = ReadLocalNow(api);
  return now ? now->date : DateValue{};
}

TimeValue CurrentLocalTime(const ClockApi& api) {
  const std::optional<LocalNow> now = ReadLocalNow(api);
  return now ? now->time : TimeValue{};
}

bool SetLocalDate(const DateValue& date, const ClockApi& api, const DateValue& floor) {
  if (!IsValidDate(date) || date.year < kFirstSystemYear || IsBeforeFloor(date, floor)) {
    return false;
  }
  const std::optional<LocalNow> now = ReadLocalNow(api);
  return now && WriteLocal(date, now->time, now->milliseconds, now->utcOffset, api);
}

bool SetLocalTimeOfDay(const TimeValue& time, const ClockApi& api, const DateValue& floor) {
  if (!IsValidTime(time)) return false;
  const std::optional<LocalNow> now = ReadLocalNow(api);
  // A clock that reads before the build date is set right by the date first.
  if (!now || IsBeforeFloor(now->date, floor)) return false;
  // The page states whole seconds; the middle of the second halves the
  // largest error.
  return WriteLocal(now->date, time, 500, now->utcOffset, api);
}

}  // namespace tamrel::win_host
