// The Linux host's parts of the core's port beside the page (qt_page_source.h):
// the clock read here and set through whatever is handed in (the panel
// hands in its way to tamrel-clock), Qt's event loop, and the process's end.
#pragma once

#include "host/linux/clock_setting.h"
#include "sync/local_clock.h"
#include "sync/program_end.h"

namespace tamrel::linux_host {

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
