#include "host/win/win_host.h"

#include <windows.h>

#include <utility>

#include "host/win/local_clock.h"
#include "host/win/message_pump.h"
#include "host/win/page_fetch.h"
#include "host/win/test_trace.h"

namespace tamrel::win_host {
namespace {

std::u16string Digits(int value, int width) {
  std::u16string out;
  for (int i = 0; i < width || value > 0; ++i, value /= 10)
    out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
  return out;
}

void TraceClockCall(std::u16string_view what, std::u16string value, bool ok) {
  TraceLine(std::u16string(what) + u" " + value + (ok ? u" ok" : u" refused"));
}

}  // namespace

WinHost::WinHost(std::function<void()> captionsChanged)
    : captionsChanged_(std::move(captionsChanged)) {}

std::optional<std::u16string> WinHost::FetchPageText(std::string_view url) {
  return win_host::FetchPageText(url);
}

DateValue WinHost::CurrentDate() { return CurrentLocalDate(); }
TimeValue WinHost::CurrentTime() { return CurrentLocalTime(); }

bool WinHost::SetSystemDate(const DateValue& date) {
  const bool ok = SetLocalDate(date);
  TraceClockCall(u"setdate",
                 Digits(date.year, 4) + u"-" + Digits(date.month, 2) + u"-" + Digits(date.day, 2),
                 ok);
  return ok;
}

bool WinHost::SetSystemTime(const TimeValue& time) {
  const bool ok = SetLocalTimeOfDay(time);
  TraceClockCall(u"settime",
                 Digits(time.hour, 2) + u":" + Digits(time.minute, 2) + u":" +
                     Digits(time.second, 2),
                 ok);
  return ok;
}

std::u16string WinHost::Caption(Label label) const {
  return label == Label::Label1 ? label1_ : label2_;
}

void WinHost::SetCaption(Label label, std::u16string_view text) {
  const bool network = label == Label::Label1;
  (network ? label1_ : label2_) = std::u16string(text);
  TraceLine((network ? u"caption Label1 " : u"caption Label2 ") + std::u16string(text));
  if (captionsChanged_) captionsChanged_();
}

void WinHost::PumpEvents() { PumpWaitingMessages(); }

void WinHost::EndProgram() {
  TraceLine(u"end");
  ExitProcess(0);
}

}  // namespace tamrel::win_host
