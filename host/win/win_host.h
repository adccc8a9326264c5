// The Windows host's parts of the core's port: the page fetch (our own
// Winsock socket for plain http, WinHTTP for https), the local clock, set
// through the elevated helper, and the process's end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/win/clock_link.h"
#include "host/win/local_clock.h"
#include "sync/local_clock.h"
#include "sync/page_source.h"
#include "sync/program_end.h"

namespace tamrel::win_host {

class WinPageSource final : public PageSource {
 public:
  std::optional<std::u16string> FetchPageText(std::string_view url) override;
};

// Read here, set by tamrel-clock.exe, which it starts at the first set.
class WinClock final : public LocalClock {
 public:
  WinClock();

  LocalNow ReadNow() override;
  bool SetSystemDate(const DateValue& date) override;
  bool SetSystemTime(const TimeValue& time) override;

 private:
  ClockHelperLink helper_;
  ClockApi api_;
};

class ExitAtOnce final : public ProgramEnd {
 public:
  // Ends the process there and then: no handler runs after it.
  [[noreturn]] void EndProgram() override;
};

}  // namespace tamrel::win_host
