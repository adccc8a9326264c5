// Time pages for the benchmarks: one the size of the real page, and the
// same page grown to a megabyte in the ways that cost the reader most.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrel::bench {

// The page's head: styles and a title, as a time service's page carries.
inline constexpr std::u16string_view kPageHead =
    u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\r\n"
    u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\r\n"
    u"<title>国家授时中心 北京时间</title>\r\n"
    u"<style type=\"text/css\">\r\n"
    u"body { margin: 0; padding: 0; font-family: \"宋体\", SimSun, serif; font-size: 12px; }\r\n"
    u"#clock { color: #c00; font-size: 28px; font-weight: bold; text-align: center; }\r\n"
    u"#date { color: #333; font-size: 16px; text-align: center; margin-top: 8px; }\r\n"
    u".note { color: #666; line-height: 20px; padding: 4px 12px; }\r\n"
    u"</style></head>\r\n";

// Prose that holds none of the markers, used to pad a page.
inline constexpr std::u16string_view kFiller =
    u"<p class=\"note\">本页显示的是由授时中心发播的标准时间，"
    u"网络传输可能带来数十毫秒的延迟，请以授时信号为准。"
    u"Standard time as broadcast; network delay may add some tens of milliseconds.</p>\r\n";

inline constexpr std::u16string_view kPageDate =
    u"<div id=\"date\">2026年12月21日 星期一</div>\r\n";

inline constexpr std::u16string_view kPageScript =
    u"<div id=\"clock\"></div>\r\n"
    u"<script language=\"javascript\">\r\n"
    u"var hrs = 23;\r\nvar min = 59;\r\nvar sec = 58;\r\n"
    u"function tick() {\r\n"
    u"  sec++; if (sec > 59) { sec = 0; min++; }\r\n"
    u"  if (min > 59) { min = 0; hrs++; } if (hrs > 23) { hrs = 0; }\r\n"
    u"  document.getElementById(\"clock\").innerHTML = hrs + \":\" + min + \":\" + sec;\r\n"
    u"  setTimeout(\"tick()\", 1000);\r\n"
    u"}\r\ntick();\r\n</script>\r\n";

inline constexpr std::u16string_view kPageTail = u"</body></html>\r\n";

// Head, `fillerUnits` code units of padding, then the date and the script,
// so every search runs through the padding before it finds its marker.
inline std::u16string TimePage(std::size_t fillerUnits) {
  std::u16string page(kPageHead);
  page += u"<body>\r\n";
  const std::size_t end = page.size() + fillerUnits;
  while (page.size() < end) page += kFiller;
  page += kPageDate;
  page += kPageScript;
  page += kPageTail;
  return page;
}

// About 4 KB, like the real page.
inline std::u16string RealisticPage() { return TimePage(2600); }

// The largest text the fetch hands on: a body at its cap of 1 MiB, as
// ASCII, becomes 2^20 code units.
inline constexpr std::size_t kMegabyteUnits = std::size_t{1} << 20;
inline std::u16string MegabytePage() { return TimePage(kMegabyteUnits - 4096); }

// The first 年 and then no 日 for the whole megabyte: the date text runs to the end.
inline std::u16string LongDatePartPage() {
  std::u16string page(kPageHead);
  page += kPageScript;
  page += u"<div id=\"date\">2026年";
  while (page.size() < kMegabyteUnits) page += kFiller;
  return page;
}

}  // namespace tamrel::bench
