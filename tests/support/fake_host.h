// A host for tests: every part of the core's port in one object, which
// records every call in order, answers from its fields, and can be told to
// fail any failing operation. Test support only.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "panel/layout.h"
#include "sync/local_clock.h"
#include "sync/page_source.h"
#include "sync/panel_lines.h"
#include "sync/program_end.h"

namespace tamrel::testing {

class FakeHost : public PageSource, public LocalClock, public PanelLines, public ProgramEnd {
 public:
  // What the host answers. A `fetch` given takes the place of `body`: a
  // real fetch, say, for whole passes against a server.
  std::optional<std::u16string> body = u"";
  std::function<std::optional<std::u16string>(std::string_view url)> fetch;
  bool fetchThrows = false;
  DateValue nowDate{2026, 12, 21};
  TimeValue nowTime{23, 59, 58};
  bool refuseDate = false;
  bool refuseTime = false;
  // Runs inside every fetch, before it answers: what the window would
  // handle while the page is awaited (a tick falling due, a key).
  std::function<void()> duringFetch;
  // Runs on every PumpEvents: a platform's own message pump, say.
  std::function<void()> pump;

  // What it saw. `calls` stays empty unless `recordCalls`, so that many
  // passes need not grow it.
  bool recordCalls = true;
  std::vector<std::string> calls;
  std::u16string label1{layout::kStartNetworkLine};
  std::u16string label2;
  std::vector<DateValue> datesSet;
  std::vector<TimeValue> timesSet;
  bool ended = false;

  std::optional<std::u16string> FetchPageText(std::string_view url) override {
    Record("FetchPageText " + std::string(url));
    if (duringFetch) duringFetch();
    if (fetchThrows) throw std::runtime_error("unexpected");
    return fetch ? fetch(url) : body;
  }
  LocalNow ReadNow() override {
    Record("ReadNow");
    return {nowDate, nowTime};
  }
  bool SetSystemDate(const DateValue& date) override {
    Record("SetSystemDate");
    if (refuseDate) return false;
    datesSet.push_back(date);
    return true;
  }
  bool SetSystemTime(const TimeValue& time) override {
    Record("SetSystemTime");
    if (refuseTime) return false;
    timesSet.push_back(time);
    return true;
  }
  std::u16string Caption(Label label) const override {
    return label == Label::Label1 ? label1 : label2;
  }
  void SetCaption(Label label, std::u16string_view text) override {
    Record(label == Label::Label1 ? "SetCaption Label1" : "SetCaption Label2");
    (label == Label::Label1 ? label1 : label2) = std::u16string(text);
  }
  void PumpEvents() override {
    Record("PumpEvents");
    if (pump) pump();
  }
  void EndProgram() override {
    Record("EndProgram");
    ended = true;
  }

 private:
  void Record(std::string call) {
    if (recordCalls) calls.push_back(std::move(call));
  }
};

// Whole passes against loopback servers: every fetch of `host` is `fetch`
// (a platform's real one), the clock reads 2026-12-20 12:00:00 and only
// records what it is told, and no call is recorded, so that thousands of
// passes grow nothing.
inline void UseFetch(FakeHost& host,
                     std::function<std::optional<std::u16string>(std::string_view url)> fetch) {
  host.fetch = std::move(fetch);
  host.nowDate = {2026, 12, 20};
  host.nowTime = {12, 0, 0};
  host.recordCalls = false;
}

}  // namespace tamrel::testing
