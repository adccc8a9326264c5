// HostServices on Linux: the page through Qt Network, the clock read through
// local_clock and set through whatever is handed in (the panel hands in its
// way to tamrel-clock), captions kept here and handed to the panel to show,
// events through Qt's event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/caption_store.h"
#include "host/host_services.h"
#include "host/linux/clock_setting.h"

class QNetworkAccessManager;

namespace tamrel::linux_host {

// Called after every caption write with the whole caption, so the panel can
// show what fits of it.
using CaptionShown = std::function<void(Label, std::u16string_view)>;

class QtHost final : public HostServices {
 public:
  // The network manager must outlive the host.
  QtHost(QNetworkAccessManager& network, CaptionShown showCaption, ClockSetting clock);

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
  QNetworkAccessManager& network_;
  CaptionShown showCaption_;
  ClockSetting clock_;
  CaptionStore captions_;
};

}  // namespace tamrel::linux_host
