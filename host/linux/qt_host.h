// The Linux host's parts of the core's port: the page through Qt Network,
// the clock read here and set through whatever is handed in (the panel
// hands in its way to tamrel-clock), Qt's event loop, and the process's end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/linux/clock_setting.h"
#include "host/linux/proxy_source.h"
#include "sync/local_clock.h"
#include "sync/page_source.h"
#include "sync/program_end.h"

namespace tamrel::linux_host {

class QtPageSource final : public PageSource {
 public:
  explicit QtPageSource(ProxySource proxies);

  std::optional<std::u16string> FetchPageText(std::string_view url) override;

 private:
  ProxySource proxies_;
};

class PanelClock final : public LocalClock {
 public:
  explicit PanelClock(ClockSetting setting);

  LocalNow ReadNow() override;
  bool SetSystemDate(const DateValue& date) override;
  bool SetSystemTime(const TimeValue& time) override;

 private:
  ClockSetting setting_;
};

// The panel's lines' pump: Qt's waiting events, handled once.
void PumpQtEvents();

class ExitAtOnce final : public ProgramEnd {
 public:
  // Leaves the process at once, without unwinding: whatever pass or event
  // loop is on the stack must not go on to write a caption or set the clock.
  [[noreturn]] void EndProgram() override;
};

}  // namespace tamrel::linux_host
