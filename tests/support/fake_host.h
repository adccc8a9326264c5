// A host for tests: records every call in order, answers from its fields,
// and can be told to fail any failing operation. Test support only.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "panel/layout.h"

namespace tamrel::testing {

class FakeHost : public HostServices {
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

  // What it saw.
  std::vector<std::string> calls;
  std::u16string label1{layout::kStartNetworkLine};
  std::u16string label2;
  std::vector<DateValue> datesSet;
  std::vector<TimeValue> timesSet;
  bool ended = false;

  std::optional<std::u16string> FetchPageText(std::string_view url) override {
    calls.push_back("FetchPageText " + std::string(url));
    if (duringFetch) duringFetch();
    if (fetchThrows) throw std::runtime_error("unexpected");
    return fetch ? fetch(url) : body;
  }
  DateValue CurrentDate() override {
    calls.push_back("CurrentDate");
    return nowDate;
  }
  TimeValue CurrentTime() override {
    calls.push_back("CurrentTime");
    return nowTime;
  }
  bool SetSystemDate(const DateValue& date) override {
    calls.push_back("SetSystemDate");
    if (refuseDate) return false;
    datesSet.push_back(date);
    return true;
  }
  bool SetSystemTime(const TimeValue& time) override {
    calls.push_back("SetSystemTime");
    if (refuseTime) return false;
    timesSet.push_back(time);
    return true;
  }
  std::u16string Caption(Label label) const override {
    return label == Label::Label1 ? label1 : label2;
  }
  void SetCaption(Label label, std::u16string_view text) override {
    calls.push_back(label == Label::Label1 ? "SetCaption Label1" : "SetCaption Label2");
    (label == Label::Label1 ? label1 : label2) = std::u16string(text);
  }
  void PumpEvents() override { calls.push_back("PumpEvents"); }
  void EndProgram() override {
    calls.push_back("EndProgram");
    ended = true;
  }
};

}  // namespace tamrel::testing
