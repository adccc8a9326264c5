// The pages of the hostile-server cases and what a pass must make of them,
// shared by the test on each platform (the servers themselves are POSIX,
// hostile_cases.h). Standard C++; test support only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/fetch_policy.h"

namespace tamrel::testing {

inline constexpr std::u16string_view kStartLine = u"正在与网络服务器校准时间...";
inline constexpr std::string_view kPagePath = "/stime.asp";
inline constexpr std::string_view kGbkHeader = "Content-Type: text/html; charset=gb2312\r\n";
// The time script, and 2026年12月21日 in GBK.
inline constexpr std::string_view kTimeScript =
    "<script>var hrs = 23;\r\nvar min = 59;\r\nvar sec = 58;</script>\r\n";
inline constexpr std::string_view kGbkDate =
    "2026\xC4\xEA"
    "12\xD4\xC2"
    "21\xC8\xD5";
inline constexpr std::u16string_view kGoodLine = u"2026年12月21日 23时59分58秒";
// The computer line of a host whose clock reads 2026-12-20 12:00:00.
inline constexpr std::u16string_view kFakeClockLine = u"2026年12月20日 12时00分00秒";

enum class Expect {
  Fails,          // nothing shown, nothing set
  ShowsLongDate,  // the long date part shown whole, nothing set
};

inline std::string GoodPage() {
  return "<html><head><title>time</title></head><body><div>" + std::string(kGbkDate) +
         "</div>\r\n" + std::string(kTimeScript) + "</body></html>\r\n";
}

// Filler with none of the markers, in bytes.
inline std::string Filler(std::size_t size) { return std::string(size, 'x'); }

// A page whose date part runs for the whole body cap: read whole, shown,
// and never a date.
inline std::string LongDatePartPage() {
  std::string page = std::string(kTimeScript) + "2026\xC4\xEA";
  page += Filler(FetchPolicy::kBodyCap - page.size());
  return page;
}

inline std::u16string LongDatePartLine() {
  std::u16string line = u"2026年";
  line.append(FetchPolicy::kBodyCap - kTimeScript.size() - 6, u'x');
  return line + u"日 23时59分58秒";
}

}  // namespace tamrel::testing
