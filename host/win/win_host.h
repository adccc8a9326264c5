// The Windows host's parts of the core's port: the page fetch (our own
// Winsock socket for plain http, WinHTTP for https), the local clock, set
// through the elevated helper, and the process's end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/win/clock_link.h"
#include "host/win/local_clock.h"
#include "host/win/pair_hold.h"
#include "sync/local_clock.h"
#include "sync/page_source.h"
#include "sync/program_end.h"

namespace tamrel::win_host {

class WinPageSource final : public PageSource {
 public:
  std::optional<std::u16string> FetchPageText(std::string_view url) override;
};

// Read here, set by tamrel-clock.exe, which it starts at the first set;
// `hold` is held while a date and time pair is in flight.
class WinClock final : public LocalClock {
 public:
  explicit WinClock(PairHold& hold, std::wstring helperPath = ClockHelperBesideThisProgram());

  LocalNow ReadNow() override;
  bool SetSystemDate(const DateValue& date) override;
  bool SetSystemTime(const TimeValue& time) override;

 private:
  PairHold& hold_;
  ClockHelperLink helper_;
  ClockApi api_;
};

// The process's end, there and then, unless a date and time pair is in
// flight: then as soon as it is over (pair_hold.h).
class ExitAtOnce final : public ProgramEnd {
 public:
  explicit ExitAtOnce(PairHold& hold) : hold_(hold) {}
  void EndProgram() override;

 private:
  PairHold& hold_;
};

// The real end, for the program's PairHold.
[[noreturn]] void ExitNow();

}  // namespace tamrel::win_host
