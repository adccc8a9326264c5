#include "host/win/win_host.h"

#include <windows.h>

#include "host/win/local_clock.h"
#include "host/win/page_fetch.h"

namespace tamrel::win_host {

std::optional<std::u16string> WinPageSource::FetchPageText(std::string_view url) {
  return win_host::FetchPageText(url);
}

WinClock::WinClock()
    : api_(SystemClock([this](ClockRequestKind kind, const ClockInstant& instant) {
        return helper_.SetInstant(kind, instant);
      })) {}

LocalNow WinClock::ReadNow() { return CurrentLocalNow(api_); }
bool WinClock::SetSystemDate(const DateValue& date) { return SetLocalDate(date, api_); }
bool WinClock::SetSystemTime(const TimeValue& time) { return SetLocalTimeOfDay(time, api_); }

void ExitAtOnce::EndProgram() { ExitProcess(0); }

}  // namespace tamrel::win_host
