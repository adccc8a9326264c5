// Cutting the page and reading and writing the panel's forms, from tables.
#include "sync/time_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace tamrel {
namespace {

// Checks the path from page to panel in stages: ReadPageTime cuts a date and a time out of the
// body, ParseDateText and ParseTimeText turn such texts into values or refuse them, and
// FormatPanelDate and FormatPanelTime write values in the panel's form. The cut does not judge
// what it finds, so its table expects odd texts that the parsing tables then refuse. The last test
// runs a date through the stages in turn. UTF-16 text is turned into UTF-8 for traces and failure
// messages, and for comparing the panel forms.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A pair is joined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. The length test keeps the step to the second unit inside the text.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Most of the Chinese text here takes this branch: 年, U+5E74, becomes E5 B9 B4. A surrogate
      // standing alone, as in one expected date below, also comes out as three bytes.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

// Stands outside the unnamed namespace because gtest finds PrintTo by argument-dependent lookup,
// which does not look into an unnamed namespace nested in the type's own.
void PrintTo(const PageTime& page, std::ostream* out) {
  *out << '{' << Utf8(page.dateText) << " | " << Utf8(page.timeText) << '}';
}

namespace {

constexpr std::u16string_view kTimeScript =
    u"<script>var hrs = 08;\nvar min = 30;\nvar sec = 05;</script>";

// The date follows "<body>" directly, so a shorter year would be cut together with markup, "15年"
// as "y>15年". The rows for short and empty years therefore build their bodies without this helper.
std::u16string Page(std::u16string_view date) {
  return u"<html><body>" + std::u16string(date) + u"</body>" + std::u16string(kTimeScript);
}

struct PageCase {
  const char* what;
  std::u16string body;
  // Empty when the cut must fail as a whole; there is no result with just a date or just a time.
  std::optional<PageTime> expected;
};

TEST(ReadPageTime, CutsTheDateAndTimeOrFails) {
  const std::optional<PageTime> none;
  // The date is up to four UTF-16 units before the first 年, then the text up to 日, a second 年 or
  // the end, closed with 日. So "今年好 <html><body>2015年6月3日" gives "今年好 <html><body>2015日". Each
  // time field is at most two units after its marker, whatever they are: "var hrs = 8;" gives
  // "8;".
  const PageCase cases[] = {
      // What the page normally looks like.
      {"plain page", Page(u"2015年6月3日 星期三"), PageTime{u"2015年6月3日", u"08:30:05"}},
      {"leading zeros pass unchanged", Page(u"2015年06月03日"),
       PageTime{u"2015年06月03日", u"08:30:05"}},
      {"year taken by position alone", Page(u"Year:2015年6月3日"),
       PageTime{u"2015年6月3日", u"08:30:05"}},
      // Only the first 年 counts.
      {"earlier 年 anchors the date", u"今年好 " + Page(u"2015年6月3日"),
       PageTime{u"今年好 <html><body>2015日", u"08:30:05"}},
      {"no 日 before a second 年", u"2015年6月3 2016年" + std::u16string(kTimeScript),
       PageTime{u"2015年6月3 2016日", u"08:30:05"}},
      {"no 日 at all runs to the end", u"var hrs = 01var min = 02var sec = 03 2015年x",
       PageTime{u"2015年x日", u"01:02:03"}},
      {"short year part", u"15年6月3日" + std::u16string(kTimeScript),
       PageTime{u"15年6月3日", u"08:30:05"}},
      {"empty year part", u"年6月3日" + std::u16string(kTimeScript),
       PageTime{u"年6月3日", u"08:30:05"}},
      // Time markers.
      {"markers before the date", std::u16string(kTimeScript) + u"2015年6月3日",
       PageTime{u"2015年6月3日", u"08:30:05"}},
      {"one-digit value keeps what follows", u"2015年6月3日 var hrs = 8;var min = 30;var sec = 05;",
       PageTime{u"2015年6月3日", u"8;:30:05"}},
      {"marker at the very end gives an empty field",
       u"2015年6月3日 var hrs = 08var min = 30var sec = ", PageTime{u"2015年6月3日", u"08:30:"}},
      {"later occurrences ignored", Page(u"2015年6月3日") + u"var hrs = 99",
       PageTime{u"2015年6月3日", u"08:30:05"}},
      {"surrogate pair counted as two units",
       u"\U0001F600"
       u"015年6月3日" +
           std::u16string(kTimeScript),
       PageTime{u"\xDE00"
                u"015年6月3日",
                u"08:30:05"}},
      // Failures.
      {"empty body", u"", none},
      {"no 年", u"2015-06-03" + std::u16string(kTimeScript), none},
      {"年 is the last character", std::u16string(kTimeScript) + u"2015年", none},
      {"年 followed at once by 年", u"2015年年6月3日" + std::u16string(kTimeScript), none},
      {"no hour marker", u"2015年6月3日 var min = 30;var sec = 05;", none},
      {"no minute marker", u"2015年6月3日 var hrs = 08;var sec = 05;", none},
      {"no second marker", u"2015年6月3日 var hrs = 08;var min = 30;", none},
      {"marker case matters", u"2015年6月3日 VAR HRS = 08;var min = 30;var sec = 05;", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = ReadPageTime(c.body);
    // Must be an ASSERT: past it, a result implies an expected value, so both can be dereferenced.
    // A mismatch here ends the whole table, while a wrong text below lets the later rows run.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

TEST(FormatPanel, WritesThePanelForms) {
  EXPECT_EQ(Utf8(FormatPanelDate({2015, 6, 3})), "2015年6月3日");
  EXPECT_EQ(Utf8(FormatPanelDate({2026, 12, 22})), "2026年12月22日");
  // The year is filled to four digits, but month and day are not. The time forms below fill every
  // field to two. The narrow literals match only if the compiler stores them as UTF-8.
  EXPECT_EQ(Utf8(FormatPanelDate({987, 1, 1})), "0987年1月1日");
  EXPECT_EQ(Utf8(FormatPanelTime({8, 30, 5})), "08时30分05秒");
  EXPECT_EQ(Utf8(FormatPanelTime({0, 0, 0})), "00时00分00秒");
  EXPECT_EQ(Utf8(FormatPanelTime({23, 59, 59})), "23时59分59秒");
}

struct DateCase {
  std::u16string_view text;
  std::optional<DateValue> expected;
};

TEST(ParseDateText, ReadsRealDatesOnly) {
  const std::optional<DateValue> none;
  // The whole text must match, so a space at either end is refused. The year takes exactly four
  // digits, month and day one or two: "06" reads and "006" does not. Year 0000 is refused although
  // its shape is right.
  const DateCase cases[] = {
      {u"2015年6月3日", DateValue{2015, 6, 3}},
      {u"2015年06月03日", DateValue{2015, 6, 3}},
      {u"2026年12月31日", DateValue{2026, 12, 31}},
      {u"2024年2月29日", DateValue{2024, 2, 29}},  // leap year
      {u"2000年2月29日", DateValue{2000, 2, 29}},  // divisible by 400
      {u"1900年2月29日", none},                    // divisible by 100 only
      {u"2015年2月29日", none},
      {u"2015年2月30日", none},
      {u"2015年4月31日", none},
      {u"2015年13月1日", none},
      {u"2015年0月1日", none},
      {u"2015年6月0日", none},
      {u"0000年1月1日", none},
      {u"15年6月3日", none},
      {u"20155年6月3日", none},
      {u"2015年006月3日", none},
      {u"2015年6月3", none},
      {u"2015年6月3日 ", none},
      {u" 2015年6月3日", none},
      {u"2015年6月日", none},
      {u"2015年6-3日", none},
      {u"2015年+6月3日", none},
      {u"２０１５年6月3日", none},  // full-width digits are not ours
      {u"", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    // Comparing the optionals covers both outcomes: an empty one equals only another empty one.
    EXPECT_EQ(ParseDateText(c.text), c.expected);
  }
}

struct TimeCase {
  std::u16string_view text;
  std::optional<TimeValue> expected;
};

TEST(ParseTimeText, ReadsTimesOfDayOnly) {
  const std::optional<TimeValue> none;
  // One digit is enough for a field, though the panel writes two. "8;:30:05" and "08:30:" are
  // texts that ReadPageTime hands on in the table above, so it is here that such pages fail. A
  // second of 60 is refused, leap second or not.
  const TimeCase cases[] = {
      {u"08:30:05", TimeValue{8, 30, 5}},
      {u"8:3:5", TimeValue{8, 3, 5}},
      {u"00:00:00", TimeValue{0, 0, 0}},
      {u"23:59:59", TimeValue{23, 59, 59}},
      {u"24:00:00", none},
      {u"23:60:00", none},
      {u"23:00:60", none},
      {u"8;:30:05", none},
      {u"08:30:", none},
      {u"::", none},
      {u"08:30:05:", none},
      {u"008:30:05", none},
      {u"08:30", none},
      {u" 8:30:05", none},
      {u"-1:30:05", none},
      {u"", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    EXPECT_EQ(ParseTimeText(c.text), c.expected);
  }
}

TEST(TimeTexts, PageDateWithLeadingZerosReadsBackInPanelForm) {
  const auto page = ReadPageTime(Page(u"2015年06月03日"));
  ASSERT_TRUE(page);
  const auto date = ParseDateText(page->dateText);
  ASSERT_TRUE(date);
  EXPECT_EQ(Utf8(FormatPanelDate(*date)), "2015年6月3日");
  // "2015年06月03日" comes back as "2015年6月3日": the same day in other text. Anything that compares
  // the two as strings will see a difference.
  EXPECT_NE(FormatPanelDate(*date), page->dateText);
}

}  // namespace
}  // namespace tamrel
