/*
 * Passes the core's page, clock and exit calls to the Windows code. Clock writes run through api_
 * into helper_, and their outcome decides when hold_ is released, which EndProgram goes by.
 */
#include "host/win/win_host.h"

#include <windows.h>

#include <utility>

#include "host/win/local_clock.h"
#include "host/win/page_fetch.h"

namespace tamrel::win_host {

std::optional<std::u16string> WinPageSource::FetchPageText(std::string_view url) {
  return win_host::FetchPageText(url);
}

WinClock::WinClock(PairHold& hold, std::wstring helperPath)
    : hold_(hold),
      helper_(std::move(helperPath), &hold),
      api_(SystemClock([this](ClockRequestKind kind, const ClockInstant& instant) {
        // The callback keeps this object's address, so a WinClock must stay where it was built.
        return helper_.SetInstant(kind, instant);
      })) {}

LocalNow WinClock::ReadNow() { return CurrentLocalNow(api_); }

bool WinClock::SetSystemDate(const DateValue& date) {
  const bool done = SetLocalDate(date, api_);
  // Not set, the time is not asked: the pair is over.
  if (!done) hold_.Release();
  return done;
}

bool WinClock::SetSystemTime(const TimeValue& time) {
  const bool done = SetLocalTimeOfDay(time, api_);
  // Released on failure too, since the time is the pair's second half.
  hold_.Release();
  return done;
}

void ExitAtOnce::EndProgram() { hold_.EndUnlessHeld(); }

void ExitNow() { ExitProcess(0); }

}  // namespace tamrel::win_host
