#include "host/linux/qt_host.h"

#include <QCoreApplication>
#include <QLabel>
#include <QString>
#include <cstdlib>

#include "host/linux/local_clock.h"
#include "host/linux/page_fetch.h"
#include "panel/layout.h"

namespace tamrel::linux_host {

QtHost::QtHost(QNetworkAccessManager& network, QLabel& label1, QLabel& label2,
               ClockSetting clock)
    : network_(network), label1_(label1), label2_(label2), clock_(std::move(clock)) {}

std::optional<std::u16string> QtHost::FetchPageText(std::string_view url) {
  return linux_host::FetchPageText(network_, url);
}

DateValue QtHost::CurrentDate() { return CurrentLocalDate(); }
TimeValue QtHost::CurrentTime() { return CurrentLocalTime(); }

bool QtHost::SetSystemDate(const DateValue& date) { return clock_.setDate(date); }
bool QtHost::SetSystemTime(const TimeValue& time) { return clock_.setTime(time); }

QLabel& QtHost::LabelFor(Label label) const {
  return label == Label::Label1 ? label1_ : label2_;
}

std::u16string QtHost::Caption(Label label) const {
  return label == Label::Label1 ? caption1_ : caption2_;
}

void QtHost::SetCaption(Label label, std::u16string_view text) {
  (label == Label::Label1 ? caption1_ : caption2_).assign(text);
  const std::u16string_view shown = layout::ShownPart(text);
  LabelFor(label).setText(QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size())));
}

void QtHost::PumpEvents() { QCoreApplication::processEvents(); }

void QtHost::EndProgram() {
  // The X server takes the window away with the connection.
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace tamrel::linux_host
