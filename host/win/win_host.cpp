/*
 * Passes the program's host calls on to the fetch, clock and message functions of this namespace,
 * keeping just the captions and their change callback itself.
 */
#include "host/win/win_host.h"

#include <windows.h>

#include <utility>

#include "host/win/local_clock.h"
#include "host/win/message_pump.h"
#include "host/win/page_fetch.h"

namespace tamrel::win_host {

WinHost::WinHost(std::function<void()> captionsChanged)
    : captionsChanged_(std::move(captionsChanged)) {}

std::optional<std::u16string> WinHost::FetchPageText(std::string_view url) {
  // Qualified, because the bare name would find this member and call itself.
  return win_host::FetchPageText(url);
}

DateValue WinHost::CurrentDate() { return CurrentLocalDate(); }
TimeValue WinHost::CurrentTime() { return CurrentLocalTime(); }

bool WinHost::SetSystemDate(const DateValue& date) { return SetLocalDate(date); }
bool WinHost::SetSystemTime(const TimeValue& time) { return SetLocalTimeOfDay(time); }

std::u16string WinHost::Caption(Label label) const { return captions_.Caption(label); }

void WinHost::SetCaption(Label label, std::u16string_view text) {
  captions_.SetCaption(label, text);
  // The text is stored first, so a callback that reads the caption gets the new one; an empty
  // callback is allowed.
  if (captionsChanged_) captionsChanged_();
}

void WinHost::PumpEvents() { PumpWaitingMessages(); }

void WinHost::EndProgram() { ExitProcess(0); }

}  // namespace tamrel::win_host
