#include "host/linux/qt_host.h"

#include <QCoreApplication>
#include <cstdlib>
#include <utility>

#include "host/linux/clock_pair_hold.h"
#include "host/linux/local_clock.h"
#include "host/linux/page_fetch.h"

namespace tamrel::linux_host {

QtHost::QtHost(QNetworkAccessManager& network, CaptionShown showCaption, ClockSetting clock)
    : network_(network), showCaption_(std::move(showCaption)), clock_(std::move(clock)) {}

std::optional<std::u16string> QtHost::FetchPageText(std::string_view url) {
  // A pass whose date was set always goes on to the time, so the pair is
  // over by now; should it ever not, a new pass must not keep ways out held.
  ReleaseEndsForClockPair();
  return linux_host::FetchPageText(network_, url);
}

DateValue QtHost::CurrentDate() { return CurrentLocalDate(); }
TimeValue QtHost::CurrentTime() { return CurrentLocalTime(); }

bool QtHost::SetSystemDate(const DateValue& date) { return clock_.setDate(date); }
bool QtHost::SetSystemTime(const TimeValue& time) { return clock_.setTime(time); }

std::u16string QtHost::Caption(Label label) const { return captions_.Caption(label); }

void QtHost::SetCaption(Label label, std::u16string_view text) {
  captions_.SetCaption(label, text);
  if (showCaption_) showCaption_(label, captions_.Caption(label));
}

void QtHost::PumpEvents() { QCoreApplication::processEvents(); }

void QtHost::EndProgram() {
  // The X server takes the window away with the connection.
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace tamrel::linux_host
