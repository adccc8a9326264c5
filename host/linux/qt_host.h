// HostServices on Linux: the page through Qt Network, the clock through
// local_clock (or whatever is handed in), captions on the panel's labels,
// events through Qt's event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/host_services.h"
#include "host/linux/clock_setting.h"

class QLabel;
class QNetworkAccessManager;

namespace tamrel::linux_host {

class QtHost final : public HostServices {
 public:
  // The network manager and labels must outlive the host.
  QtHost(QNetworkAccessManager& network, QLabel& label1, QLabel& label2,
         ClockSetting clock = LocalClockSetting());

  std::optional<std::u16string> FetchPageText(std::string_view url) override;
  DateValue CurrentDate() override;
  TimeValue CurrentTime() override;
  bool SetSystemDate(const DateValue& date) override;
  bool SetSystemTime(const TimeValue& time) override;
  std::u16string Caption(Label label) const override;
  void SetCaption(Label label, std::u16string_view text) override;
  void PumpEvents() override;
  // Leaves the process at once, without unwinding: whatever pass or event
  // loop is on the stack must not go on to write a caption or set the clock.
  [[noreturn]] void EndProgram() override;

 private:
  QLabel& LabelFor(Label label) const;

  QNetworkAccessManager& network_;
  QLabel& label1_;
  QLabel& label2_;
  ClockSetting clock_;
  // The captions as written, since the comparison reads them back exactly;
  // the labels show only as much as can ever fit on the panel.
  std::u16string caption1_;
  std::u16string caption2_;
};

}  // namespace tamrel::linux_host
