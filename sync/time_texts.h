// Cutting the network date and time out of the time page, and the panel's
// way of writing and reading dates and times. Text is UTF-16, counted in
// code units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sync/date_time.h"

namespace tamrel {

struct PageTime {
  std::u16string dateText;  // as the page writes it, e.g. 2015年6月3日
  std::u16string timeText;  // hh:mm:ss as cut, e.g. 08:30:05 (unchecked)

  friend bool operator==(const PageTime&, const PageTime&) = default;
};

// nullopt when the body is empty, holds no 年, has nothing between the
// first 年 and the next, or lacks one of the three time markers.
std::optional<PageTime> ReadPageTime(std::u16string_view body);

// yyyy年m月d日 and hh时mm分ss秒.
std::u16string FormatPanelDate(const DateValue& date);
std::u16string FormatPanelTime(const TimeValue& time);

// yyyy年m月d日 with month and day of one or two digits; a real date only.
std::optional<DateValue> ParseDateText(std::u16string_view text);
// h:m:s with each field of one or two digits, within 0-23 / 0-59 / 0-59.
std::optional<TimeValue> ParseTimeText(std::u16string_view text);

}  // namespace tamrel
