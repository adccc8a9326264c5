// The pass and the tick against the fake host: order of calls, where each
// failure stops, what stands afterwards, and when the tick says the lines
// agree.
#include "sync/sync_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/layout.h"
#include "support/fake_host.h"

namespace tamrel {
namespace {

using testing::FakeHost;
using Calls = std::vector<std::string>;

// The whole recorded call is compared, so a test expecting this entry also pins the address the
// pass asks for.
const std::string kFetch = "FetchPageText " + std::string(TimePageUrl);
const std::u16string kStartLine{layout::kStartNetworkLine};

// Builds a page holding the three markers of the script's time. The date and the digits go in
// verbatim as text, so a case can pass what no number type would hold: an hour of u"8;" yields
// "var hrs = 8;;var min = 30".
std::u16string Body(std::u16string_view date, std::u16string_view hh = u"08",
                    std::u16string_view mm = u"30", std::u16string_view ss = u"05") {
  return u"<p>" + std::u16string(date) + u"</p><script>var hrs = " + std::u16string(hh) +
         u";var min = " + std::u16string(mm) + u";var sec = " + std::u16string(ss) + u";</script>";
}

class SyncPassTest : public ::testing::Test {
 protected:
  // One fake plays all three roles that RunSyncPass and OnTick take, so its single call list shows
  // the order across fetching, captions and clock.
  FakeHost host;
};

TEST_F(SyncPassTest, FullPassShowsBothLinesThenSetsDateThenTime) {
  host.body = Body(u"2015年6月3日");
  RunSyncPass(host, host, host);
  // ReadNow must come before the two set calls, or the computer line would show the time just set
  // instead of the error being corrected.
  EXPECT_EQ(host.calls, (Calls{kFetch, "SetCaption Label1", "ReadNow", "SetCaption Label2",
                               "SetSystemDate", "SetSystemTime"}));
  EXPECT_EQ(host.label1, u"2015年6月3日 08时30分05秒");
  EXPECT_EQ(host.label2, u"2026年12月21日 23时59分58秒");  // the clock as it stood
  EXPECT_EQ(host.datesSet, (std::vector<DateValue>{{2015, 6, 3}}));
  EXPECT_EQ(host.timesSet, (std::vector<TimeValue>{{8, 30, 5}}));
}

// The caption carries the date as the page writes it, while the clock gets the parsed numbers:
// 06月03日 is shown and {2015, 6, 3} is set.
TEST_F(SyncPassTest, NetworkLineKeepsThePagesDateWriting) {
  host.body = Body(u"2015年06月03日");
  RunSyncPass(host, host, host);
  EXPECT_EQ(host.label1, u"2015年06月03日 08时30分05秒");
  EXPECT_EQ(host.datesSet, (std::vector<DateValue>{{2015, 6, 3}}));
  EXPECT_EQ(host.timesSet.size(), 1u);
}

// Failures that stop the pass before anything is shown leave the captions
// and the clock exactly as they were.
TEST_F(SyncPassTest, EarlyFailuresChangeNothing) {
  struct Case {
    const char* what;
    // nullopt makes the fetch itself fail; an empty string is a fetch that succeeds with nothing
    // in it.
    std::optional<std::u16string> body;
    bool fetchThrows;
  };
  // Each row breaks one thing. The throwing row carries a good body, so only the exception can
  // stop that pass.
  const Case cases[] = {
      {"fetch fails", std::nullopt, false},
      {"fetch throws", Body(u"2015年6月3日"), true},
      {"empty body", u"", false},
      {"no 年", Body(u"2015-6-3"), false},
      {"no second marker", u"2015年6月3日 var hrs = 08;var min = 30;", false},
      {"time does not read", Body(u"2015年6月3日", u"8;"), false},
      {"time out of range", Body(u"2015年6月3日", u"24"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost fresh;
    // Seeded with texts that no pass writes, so a caption that was cleared or rewritten would be
    // noticed.
    fresh.label1 = u"earlier network line";
    fresh.label2 = u"earlier computer line";
    fresh.body = c.body;
    fresh.fetchThrows = c.fetchThrows;
    RunSyncPass(fresh, fresh, fresh);
    EXPECT_EQ(fresh.calls, Calls{kFetch});
    EXPECT_EQ(fresh.label1, u"earlier network line");
    EXPECT_EQ(fresh.label2, u"earlier computer line");
  }
}

// Unlike an unreadable time, an unreadable date stops the pass only after both lines are shown.
// The rows are a day that does not exist, a two-digit year and a day without its 日. The time in
// each body is valid, yet it must not be set without the date.
TEST_F(SyncPassTest, DateThatDoesNotReadShowsBothLinesAndSetsNothing) {
  const Calls shown{kFetch, "SetCaption Label1", "ReadNow", "SetCaption Label2"};
  for (std::u16string_view date : {u"2015年2月30日", u"15年6月3日", u"2015年6月3 2016年"}) {
    FakeHost fresh;
    fresh.body = Body(date);
    RunSyncPass(fresh, fresh, fresh);
    EXPECT_EQ(fresh.calls, shown);
    EXPECT_EQ(fresh.label2, u"2026年12月21日 23时59分58秒");
    EXPECT_TRUE(fresh.datesSet.empty());
    EXPECT_TRUE(fresh.timesSet.empty());
  }
}

// The system refusing the date or the time: both lines stay shown, the pass
// stops at the refused call, and what was set before it stays set.
TEST_F(SyncPassTest, RefusalStopsThePassAtTheRefusedCall) {
  struct Row {
    const char* what;
    bool refuseDate, refuseTime;
    std::string lastCall;
    // What the fake took, not what it was asked: a refused call still appears in the call list but
    // leaves nothing here.
    std::vector<DateValue> datesSet;
  };
  const Row rows[] = {
      {"date refused", true, false, "SetSystemDate", {}},
      {"time refused", false, true, "SetSystemTime", {{2015, 6, 3}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeHost fresh;
    fresh.body = Body(u"2015年6月3日");
    fresh.refuseDate = row.refuseDate;
    fresh.refuseTime = row.refuseTime;
    RunSyncPass(fresh, fresh, fresh);
    EXPECT_EQ(fresh.calls.back(), row.lastCall);
    EXPECT_EQ(fresh.label1, u"2015年6月3日 08时30分05秒");
    EXPECT_EQ(fresh.label2, u"2026年12月21日 23时59分58秒");
    EXPECT_EQ(fresh.datesSet, row.datesSet);
    EXPECT_TRUE(fresh.timesSet.empty());
  }
}

// The refusal stays in force for both passes while the page and the clock each move on a second,
// so a pass that gave up after the first refusal would leave old lines behind.
TEST_F(SyncPassTest, WithoutTheRightBothLinesAreRefreshedEveryPass) {
  host.body = Body(u"2015年6月3日");
  host.refuseDate = true;
  RunSyncPass(host, host, host);
  host.body = Body(u"2015年6月3日", u"08", u"30", u"06");
  host.nowTime = {23, 59, 59};
  RunSyncPass(host, host, host);
  EXPECT_EQ(host.label1, u"2015年6月3日 08时30分06秒");
  EXPECT_EQ(host.label2, u"2026年12月21日 23时59分59秒");
}

class OnTickTest : public ::testing::Test {
 protected:
  FakeHost host;
};

TEST_F(OnTickTest, PassThenPumpThenCompare) {
  host.body = Body(u"2026年12月21日", u"23", u"59", u"58");
  EXPECT_TRUE(OnTick(host, host, host));
  EXPECT_EQ(host.calls, (Calls{kFetch, "SetCaption Label1", "ReadNow", "SetCaption Label2",
                               "SetSystemDate", "SetSystemTime", "PumpEvents"}));
  EXPECT_FALSE(host.ended);  // ending is the caller's
}

// The answer comes from the captions, not from whether the clock was set. With both settings
// refused, equal lines still agree. With the page at 22:59:58 and the clock at 23:59:58, the
// setting is accepted but this tick says no, since the computer line was read before it.
TEST_F(OnTickTest, AgreesOnlyWhenTheLinesReadTheSame) {
  struct Case {
    const char* what;
    std::optional<std::u16string> body;
    bool refuse;
    bool ends;
  };
  const Case cases[] = {
      {"clock agrees, no right needed", Body(u"2026年12月21日", u"23", u"59", u"58"), true, true},
      {"clock an hour off", Body(u"2026年12月21日", u"22", u"59", u"58"), false, false},
      {"one second off", Body(u"2026年12月21日", u"23", u"59", u"59"), false, false},
      {"fetch fails: start texts stay", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost fresh;
    fresh.body = c.body;
    fresh.refuseDate = fresh.refuseTime = c.refuse;
    EXPECT_EQ(OnTick(fresh, fresh, fresh), c.ends);
    // Events are pumped even when the fetch failed or the system refused.
    EXPECT_EQ(fresh.calls.back(), "PumpEvents");
  }
}

// The lines are compared as text. Both name the same second, but the page's 2027年01月05日 never
// equals the computer line's 2027年1月5日, so each of the three ticks sets the clock again.
TEST_F(OnTickTest, LeadingZerosSetTheClockButNeverAgree) {
  host.nowDate = {2027, 1, 5};
  host.nowTime = {8, 30, 5};
  host.body = Body(u"2027年01月05日");
  for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(OnTick(host, host, host));
  EXPECT_EQ(host.datesSet.size(), 3u);
  EXPECT_EQ(host.timesSet.size(), 3u);
  EXPECT_EQ(host.label2, u"2027年1月5日 08时30分05秒");
}

TEST_F(OnTickTest, FailedFetchLeavesStartTextsAndKeepsRunning) {
  host.body = std::nullopt;
  for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(OnTick(host, host, host));
  // The start text and the empty computer line differ, so a run that has never fetched a page
  // cannot pass for agreement.
  EXPECT_EQ(host.label1, kStartLine);
  EXPECT_EQ(host.label2, u"");
}

TEST_F(OnTickTest, ComparesWhateverTheCaptionsHoldAfterAFailedPass) {
  // The pass at activation left two agreeing lines; the tick's pass fails.
  host.body = Body(u"2026年12月21日", u"23", u"59", u"58");
  RunSyncPass(host, host, host);
  host.body = std::nullopt;
  // True here says only that the captions match; it does not tell the caller that this tick's own
  // pass succeeded.
  EXPECT_TRUE(OnTick(host, host, host));
}

}  // namespace
}  // namespace tamrel
