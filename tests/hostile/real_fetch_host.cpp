/*
 * Sends each fetch to the one address given at construction, while clock and caption calls only
 * change members that a test can read back.
 */
#include "tests/hostile/real_fetch_host.h"

#include <QCoreApplication>

#include <utility>

#include "host/linux/page_fetch.h"

namespace tamrel::testing {

RealFetchHost::RealFetchHost(std::string url, std::chrono::milliseconds timeout)
    : url_(std::move(url)), timeout_(timeout) {}

std::optional<std::u16string> RealFetchHost::FetchPageText(std::string_view) {
  // The address the pass asks for is ignored; one network manager serves all passes.
  return linux_host::FetchPageText(network_, url_, timeout_);
}

bool RealFetchHost::SetSystemDate(const DateValue& date) {
  // Reports success, so the caller carries on as if the clock had been set.
  ++datesSet;
  lastDate = date;
  return true;
}

bool RealFetchHost::SetSystemTime(const TimeValue& time) {
  ++timesSet;
  lastTime = time;
  return true;
}

std::u16string RealFetchHost::Caption(Label label) const {
  return label == Label::Label1 ? label1 : label2;
}

void RealFetchHost::SetCaption(Label label, std::u16string_view text) {
  (label == Label::Label1 ? label1 : label2) = std::u16string(text);
}

void RealFetchHost::PumpEvents() { QCoreApplication::processEvents(); }

}  // namespace tamrel::testing
