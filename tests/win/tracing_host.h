// Test build only: wrappers of the real port's parts that write what the
// program does to the file that TAMREL_PROBE_LOG names, so the end-to-end
// tests can watch Tamrel-traced.exe from outside. One UTF-8 line per event,
// in the format the Linux probe writes too:
//   caption Label1 <text>                    every caption written, whole
//   setclock 2026-12-22 08:30:05 ok|refused  the local date and time the
//                                            clock was asked to show
//   end                                      EndProgram
// Without the variable nothing is written.
#pragma once

#include <windows.h>

#include <string_view>

#include "sync/local_clock.h"
#include "sync/panel_lines.h"
#include "sync/program_end.h"

namespace tamrel::win_test {

// The trace file, opened for appending; shared by the wrappers below.
class TraceFile {
 public:
  TraceFile();
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void Line(std::u16string_view line);

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Each wrapper's inner part and trace file must outlive it.
class TracingClock final : public LocalClock {
 public:
  TracingClock(LocalClock& inner, TraceFile& trace);

  LocalNow ReadNow() override;
  bool SetSystemDate(const DateValue& date) override;
  bool SetSystemTime(const TimeValue& time) override;

 private:
  void ClockLine(const DateValue& date, const TimeValue& time, bool ok);

  LocalClock& inner_;
  TraceFile& trace_;
};

class TracingLines final : public PanelLines {
 public:
  TracingLines(PanelLines& inner, TraceFile& trace);

  std::u16string Caption(Label label) const override;
  void SetCaption(Label label, std::u16string_view text) override;
  void PumpEvents() override;

 private:
  PanelLines& inner_;
  TraceFile& trace_;
};

class TracingEnd final : public ProgramEnd {
 public:
  TracingEnd(ProgramEnd& inner, TraceFile& trace);

  void EndProgram() override;

 private:
  ProgramEnd& inner_;
  TraceFile& trace_;
};

}  // namespace tamrel::win_test
