// Test build only: a host that wraps the real one and writes what the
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

#include "host/host_services.h"

namespace tamrel::win_test {

class TracingHost final : public HostServices {
 public:
  // `inner` must outlive this host.
  explicit TracingHost(HostServices& inner);
  ~TracingHost() override;

  std::optional<std::u16string> FetchPageText(std::string_view url) override;
  DateValue CurrentDate() override;
  TimeValue CurrentTime() override;
  bool SetSystemDate(const DateValue& date) override;
  bool SetSystemTime(const TimeValue& time) override;
  std::u16string Caption(Label label) const override;
  void SetCaption(Label label, std::u16string_view text) override;
  void PumpEvents() override;
  void EndProgram() override;

 private:
  void Line(std::u16string_view line);
  void ClockLine(const DateValue& date, const TimeValue& time, bool ok);

  HostServices& inner_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace tamrel::win_test
