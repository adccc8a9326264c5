/*
 * Cuts a date and a time out of a page's text, and converts between such texts and numeric values.
 * ReadPageTime goes only by markers and checks no digits; ParseDateText and ParseTimeText then
 * decide whether its pieces are real values. The panel's time form uses 时, 分 and 秒, which
 * ParseTimeText refuses because it expects colons. Nothing is kept between calls.
 */
#include "sync/time_texts.h"

#include <cstddef>

namespace tamrel {
namespace {

constexpr char16_t kYear = u'年';
constexpr char16_t kMonth = u'月';
constexpr char16_t kDay = u'日';
constexpr std::u16string_view kHourMarker = u"var hrs = ";
constexpr std::u16string_view kMinuteMarker = u"var min = ";
constexpr std::u16string_view kSecondMarker = u"var sec = ";

// Piece `index` (0 or 1) of `text` cut at every `sep`. An empty text has no
// pieces; piece 1 exists only when `sep` occurs. Views into `text`.
std::optional<std::u16string_view> Piece(std::u16string_view text, std::u16string_view sep,
                                         int index) {
  if (text.empty()) return std::nullopt;
  const std::size_t first = text.find(sep);
  // With no separator `first` is npos, so piece 0 is the whole text; a text that starts with the
  // separator gives an empty piece, not nullopt.
  if (index == 0) return text.substr(0, first);
  if (first == std::u16string_view::npos) return std::nullopt;
  const std::u16string_view rest = text.substr(first + sep.size());
  return rest.substr(0, rest.find(sep));
}

// Takes up to two characters after the first `marker`, unchecked: "var hrs = 9;" gives "9;", which
// ParseTimeText later refuses.
std::optional<std::u16string_view> TimeField(std::u16string_view body, std::u16string_view marker) {
  auto piece = Piece(body, marker, 1);
  if (!piece) return std::nullopt;
  return piece->substr(0, 2);
}

void AppendNumber(std::u16string& out, int value, int minDigits) {
  // Room for the ten digits of the largest 32-bit int.
  char16_t digits[12];
  int count = 0;
  // A negative value is written as 0.
  unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  // The digits were collected lowest first, so the padding goes out before they are written in
  // reverse: 5 with `minDigits` 2 becomes "05".
  for (int i = count; i < minDigits; ++i) out += u'0';
  while (count > 0) out += digits[--count];
}

// Reads `minDigits` to `maxDigits` ASCII digits at `pos`, advancing it past
// those read (even when too few); a digit past the `maxDigits`th stays.
std::optional<int> ReadDigits(std::u16string_view text, std::size_t& pos, std::size_t minDigits,
                              std::size_t maxDigits) {
  // Callers ask for four digits at most, so `value` cannot overflow.
  std::size_t count = 0;
  int value = 0;
  while (pos < text.size() && count < maxDigits && text[pos] >= u'0' && text[pos] <= u'9') {
    value = value * 10 + (text[pos] - u'0');
    ++pos;
    ++count;
  }
  if (count < minDigits) return std::nullopt;
  return value;
}

// Moves `pos` only on a match; the end of the text counts as a mismatch.
bool ReadChar(std::u16string_view text, std::size_t& pos, char16_t expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<PageTime> ReadPageTime(std::u16string_view body) {
  const std::u16string_view yearSep(&kYear, 1);
  const auto beforeYear = Piece(body, yearSep, 0);
  const auto afterYear = Piece(body, yearSep, 1);
  if (!beforeYear || !afterYear) return std::nullopt;
  const auto monthAndDay = Piece(*afterYear, std::u16string_view(&kDay, 1), 0);
  if (!monthAndDay) return std::nullopt;  // nothing between the two 年

  const auto hour = TimeField(body, kHourMarker);
  const auto minute = TimeField(body, kMinuteMarker);
  const auto second = TimeField(body, kSecondMarker);
  if (!hour || !minute || !second) return std::nullopt;

  // The year is the last four characters before the first 年: "x = 2024年5月6日" gives "2024", then
  // "5月6", and the separators are put back to make "2024年5月6日". A shorter stretch is kept whole,
  // and ParseDateText refuses it for want of four digits.
  const std::u16string_view year =
      beforeYear->size() > 4 ? beforeYear->substr(beforeYear->size() - 4) : *beforeYear;
  PageTime page;
  page.dateText.reserve(year.size() + monthAndDay->size() + 2);
  page.dateText.append(year).append(1, kYear).append(*monthAndDay).append(1, kDay);
  page.timeText.append(*hour).append(1, u':').append(*minute).append(1, u':').append(*second);
  return page;
}

// Month and day are not padded: 2024, 5, 6 gives "2024年5月6日", a form ParseDateText can read back.
std::u16string FormatPanelDate(const DateValue& date) {
  std::u16string out;
  AppendNumber(out, date.year, 4);
  out += kYear;
  AppendNumber(out, date.month, 1);
  out += kMonth;
  AppendNumber(out, date.day, 1);
  out += kDay;
  return out;
}

// Each field has at least two digits, so 9:5:0 gives "09时05分00秒".
std::u16string FormatPanelTime(const TimeValue& time) {
  std::u16string out;
  AppendNumber(out, time.hour, 2);
  out += u'时';
  AppendNumber(out, time.minute, 2);
  out += u'分';
  AppendNumber(out, time.second, 2);
  out += u'秒';
  return out;
}

std::optional<DateValue> ParseDateText(std::u16string_view text) {
  std::size_t pos = 0;
  const auto year = ReadDigits(text, pos, 4, 4);
  if (!year || !ReadChar(text, pos, kYear)) return std::nullopt;
  const auto month = ReadDigits(text, pos, 1, 2);
  if (!month || !ReadChar(text, pos, kMonth)) return std::nullopt;
  const auto day = ReadDigits(text, pos, 1, 2);
  // Text left over after 日 fails the parse.
  if (!day || !ReadChar(text, pos, kDay) || pos != text.size()) return std::nullopt;
  const DateValue date{*year, *month, *day};
  // Digit counts alone would let 2月30日 through.
  if (!IsValidDate(date)) return std::nullopt;
  return date;
}

// One or two digits per field are accepted, so "9:5:7" reads, while "24:00:00" has the right form
// but fails the range check.
std::optional<TimeValue> ParseTimeText(std::u16string_view text) {
  std::size_t pos = 0;
  const auto hour = ReadDigits(text, pos, 1, 2);
  if (!hour || !ReadChar(text, pos, u':')) return std::nullopt;
  const auto minute = ReadDigits(text, pos, 1, 2);
  if (!minute || !ReadChar(text, pos, u':')) return std::nullopt;
  const auto second = ReadDigits(text, pos, 1, 2);
  if (!second || pos != text.size()) return std::nullopt;
  const TimeValue time{*hour, *minute, *second};
  if (!IsValidTime(time)) return std::nullopt;
  return time;
}

}  // namespace tamrel
