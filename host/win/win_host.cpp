#include "host/win/win_host.h"

#include <windows.h>

#include "host/win/local_clock.h"
#include "host/win/page_fetch.h"

namespace tamrel::win_host {

std::optional<std::u16string> WinPageSource::FetchPageText(std::string_view url) {
  return win_host::FetchPageText(url);
}

LocalNow WinClock::ReadNow() { return CurrentLocalNow(); }
bool WinClock::SetSystemDate(const DateValue& date) { return SetLocalDate(date); }
bool WinClock::SetSystemTime(const TimeValue& time) { return SetLocalTimeOfDay(time); }

void ExitAtOnce::EndProgram() { ExitProcess(0); }

}  // namespace tamrel::win_host
