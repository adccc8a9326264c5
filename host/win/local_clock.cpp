#include "host/win/local_clock.h"

namespace tamrel::win_host {
namespace {

// SYSTEMTIME cannot hold years before 1601; SetLocalTime would refuse them.
constexpr int kFirstSystemYear = 1601;

// Enables SE_SYSTEMTIME_NAME in the process token for its lifetime and puts
// the previous state back, so the right is switched on only for the call.
class SystemTimePrivilege {
 public:
  SystemTimePrivilege() {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          &token_)) {
      token_ = nullptr;
      return;
    }
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, SE_SYSTEMTIME_NAME, &wanted.Privileges[0].Luid)) return;
    DWORD size = sizeof(previous_);
    // A token without the privilege "succeeds" with ERROR_NOT_ALL_ASSIGNED;
    // SetLocalTime then refuses on its own, so there is nothing to undo.
    adjusted_ = AdjustTokenPrivileges(token_, FALSE, &wanted, sizeof(previous_), &previous_,
                                      &size) != 0 &&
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

bool WriteLocalWithPrivilege(const SYSTEMTIME& local) {
  const SystemTimePrivilege privilege;
  return SetLocalTime(&local) != 0;
}

DWORD CurrentDaylightPeriod() {
  TIME_ZONE_INFORMATION zone{};
  return GetTimeZoneInformation(&zone);
}

// SetLocalTime converts with the daylight-saving state of the time it
// replaces, not of the time it sets: across a boundary the first call lands
// an hour off, and a second call, now in the new period, puts it right.
bool WriteLocal(const SYSTEMTIME& local, const ClockApi& api) {
  const DWORD before = api.daylightPeriod();
  if (!api.writeLocal(local)) return false;
  if (api.daylightPeriod() == before) return true;
  return api.writeLocal(local);
}

WORD ToWord(int value) { return static_cast<WORD>(value); }

}  // namespace

const ClockApi& SystemClock() {
  static const ClockApi api{
      [] {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        return now;
      },
      WriteLocalWithPrivilege,
      CurrentDaylightPeriod,
  };
  return api;
}

DateValue CurrentLocalDate(const ClockApi& api) {
  const SYSTEMTIME now = api.readLocal();
  return {now.wYear, now.wMonth, now.wDay};
}

TimeValue CurrentLocalTime(const ClockApi& api) {
  const SYSTEMTIME now = api.readLocal();
  return {now.wHour, now.wMinute, now.wSecond};
}

bool SetLocalDate(const DateValue& date, const ClockApi& api) {
  if (!IsValidDate(date) || date.year < kFirstSystemYear) return false;
  SYSTEMTIME local = api.readLocal();
  local.wYear = ToWord(date.year);
  local.wMonth = ToWord(date.month);
  local.wDay = ToWord(date.day);
  local.wDayOfWeek = 0;  // ignored by SetLocalTime
  return WriteLocal(local, api);
}

bool SetLocalTimeOfDay(const TimeValue& time, const ClockApi& api) {
  if (!IsValidTime(time)) return false;
  SYSTEMTIME local = api.readLocal();
  local.wHour = ToWord(time.hour);
  local.wMinute = ToWord(time.minute);
  local.wSecond = ToWord(time.second);
  // The page states whole seconds; the middle of the second halves the
  // largest error.
  local.wMilliseconds = 500;
  return WriteLocal(local, api);
}

}  // namespace tamrel::win_host
