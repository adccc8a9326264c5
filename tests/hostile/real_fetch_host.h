// A host for whole passes against loopback servers: the real fetch, a fake
// clock that only counts what it is told, and captions kept in memory. No
// window. Nothing in it grows from pass to pass, so it can run thousands.
// Test support only.
#pragma once

#include <QNetworkAccessManager>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/host_services.h"

namespace tamrel::testing {

inline constexpr std::u16string_view kStartText = u"正在与网络服务器校准时间...";

class RealFetchHost : public HostServices {
 public:
  // Every fetch goes to `url` (the program's own address is a public one)
  // and is bounded by `timeout`.
  RealFetchHost(std::string url, std::chrono::milliseconds timeout);

  std::optional<std::u16string> FetchPageText(std::string_view url) override;
  DateValue CurrentDate() override { return {2026, 12, 20}; }
  TimeValue CurrentTime() override { return {12, 0, 0}; }
  bool SetSystemDate(const DateValue& date) override;
  bool SetSystemTime(const TimeValue& time) override;
  std::u16string Caption(Label label) const override;
  void SetCaption(Label label, std::u16string_view text) override;
  void PumpEvents() override;
  void EndProgram() override { ended = true; }

  // What the clock was told, and the captions.
  int datesSet = 0;
  int timesSet = 0;
  std::optional<DateValue> lastDate;
  std::optional<TimeValue> lastTime;
  std::u16string label1{kStartText};
  std::u16string label2;
  bool ended = false;

 private:
  QNetworkAccessManager network_;
  std::string url_;
  std::chrono::milliseconds timeout_;
};

}  // namespace tamrel::testing
