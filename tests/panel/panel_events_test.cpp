// frmMain's events over the fake host: the start texts, the one pass at
// activation, the tick rule while a pass waits for its page, and Esc.
#include "panel/panel_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "sync/time_page_url.h"

namespace tamrel::panel {
namespace {

using testing::FakeHost;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string kFetch = "FetchPageText " + std::string(TimePageUrl);
// A page an hour and years away from the fake's clock: the lines differ.
const std::u16string kPage =
    u"<p>2015年6月3日</p><script>var hrs = 08;var min = 30;var sec = 05;</script>";
// A page that reads as the fake's clock does: the lines agree.
const std::u16string kAgreeingPage =
    u"<p>2026年12月21日</p><script>var hrs = 23;var min = 59;var sec = 58;</script>";

const Calls kPass = {kFetch,          "SetCaption Label1", "ReadNow", "SetCaption Label2",
                     "SetSystemDate", "SetSystemTime"};

Calls Then(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
const Calls kTick = Then({kPass, {"PumpEvents"}});

// The fake is every part of the port.
ProgramPort PortOf(FakeHost& host) { return {host, host, host, host}; }

int Count(const Calls& calls, const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

class PanelEventsTest : public ::testing::Test {
 protected:
  PanelEventsTest() { host.body = kPage; }

  // Runs `during` inside the first fetch only.
  void DuringFirstFetch(std::function<void()> during) {
    host.duringFetch = [during, fetches = 0]() mutable {
      if (++fetches == 1) during();
    };
  }

  FakeHost host;
  PanelEvents events{PortOf(host), [] { return PanelEvents::Clock::time_point{}; }};
};

TEST_F(PanelEventsTest, LoadEmptiesTheComputerLineThenWritesTheStartText) {
  host.label1 = u"x";
  host.label2 = u"y";
  events.Load();
  EXPECT_EQ(host.calls, (Calls{"SetCaption Label2", "SetCaption Label1"}));
  EXPECT_EQ(host.label1, u"正在与网络服务器校准时间...");
  EXPECT_EQ(host.label2, u"");
}

TEST_F(PanelEventsTest, ActivationRunsExactlyOnePassWithoutComparing) {
  host.body = kAgreeingPage;  // even agreeing lines do not end it here
  events.Activate();
  events.Activate();
  events.Activate();
  EXPECT_EQ(host.calls, kPass);
  EXPECT_FALSE(host.ended);
}

TEST_F(PanelEventsTest, EachTickRunsOnePassThenCompares) {
  events.Timer();
  events.Timer();
  EXPECT_EQ(host.calls, Then({kTick, kTick}));
  EXPECT_FALSE(host.ended);
}

// Events that come while the first pass waits for its page: whatever fell
// due runs once, right after that pass (before the event that started it
// returns), never inside it. A platform may hand the ticks over while the
// pass runs (Windows) or hold them back while the timer's own handler runs
// (Qt): a pass as long as a tick had one fall due either way.
TEST_F(PanelEventsTest, WhatFallsDueDuringAPassRunsOnceRightAfterIt) {
  struct Case {
    const char* what;
    bool startWithActivation;
    int ticksHandedOver;
    bool activationDue;
    Calls expected;
    std::chrono::milliseconds passLasts = 0ms;
  };
  const Case cases[] = {
      {"one tick during the activation pass", true, 1, false, Then({kPass, kTick})},
      {"three ticks during the activation pass", true, 3, false, Then({kPass, kTick})},
      {"two ticks during a tick", false, 2, false, Then({kTick, kTick})},
      {"the activation during a tick", false, 0, true, Then({kTick, kPass})},
      {"activation and a tick during a tick", false, 1, true, Then({kTick, kPass, kTick})},
      {"a tick's pass of one tick, its tick held back", false, 0, false, Then({kTick, kTick}),
       1000ms},
      {"a tick's pass of 3.5 ticks, held back", false, 0, false, Then({kTick, kTick}), 3500ms},
      {"a tick's pass of 3.5 ticks, handed over", false, 3, false, Then({kTick, kTick}), 3500ms},
      {"a tick's pass just short of a tick", false, 0, false, kTick, 999ms},
      {"an activation pass of 1.5 ticks, held back", true, 0, false, Then({kPass, kTick}), 1500ms},
      {"the activation during a long tick", false, 0, true, Then({kTick, kPass, kTick}), 2000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost fresh;
    fresh.body = kPage;
    PanelEvents::Clock::time_point now{};
    PanelEvents panel(PortOf(fresh), [&] { return now; });
    int fetches = 0;
    fresh.duringFetch = [&] {
      if (++fetches != 1) return;
      now += c.passLasts;
      for (int i = 0; i < c.ticksHandedOver; ++i) panel.Timer();
      if (c.activationDue) panel.Activate();
    };
    if (c.startWithActivation) {
      panel.Activate();
    } else {
      panel.Timer();
    }
    EXPECT_EQ(fresh.calls, c.expected);
    // Nothing was kept back for later: the next tick is an ordinary one.
    fresh.calls.clear();
    panel.Timer();
    EXPECT_EQ(fresh.calls, kTick);
  }
}

// The old rule dropped such a tick, so an agreeing computer with a slow
// first answer waited a whole second more.
TEST_F(PanelEventsTest, ATickDueDuringTheActivationPassEndsAnAgreeingProgramAtOnce) {
  host.body = kAgreeingPage;
  DuringFirstFetch([this] { events.Timer(); });
  events.Activate();
  EXPECT_EQ(host.calls, Then({kPass, kTick, {"EndProgram"}}));
}

// The real hosts never return from EndProgram; the fake does, and the
// pass it interrupted gets no page. Either way nothing that fell due runs.
TEST_F(PanelEventsTest, EscDuringAPassEndsTheProgramAndNothingRunsAfterIt) {
  for (const bool activation : {true, false}) {
    SCOPED_TRACE(activation ? "during the activation pass" : "during a tick");
    FakeHost fresh;
    fresh.body = kPage;
    PanelEvents panel(PortOf(fresh));
    fresh.duringFetch = [&] {
      panel.Timer();
      panel.KeyDown(PanelEvents::kEscape);
      panel.Timer();
      fresh.body.reset();
    };
    activation ? panel.Activate() : panel.Timer();
    panel.Timer();
    panel.Activate();
    panel.KeyDown(PanelEvents::kEscape);

    EXPECT_EQ(Count(fresh.calls, "EndProgram"), 1);
    EXPECT_EQ(Count(fresh.calls, kFetch), 1);
    const auto end = std::find(fresh.calls.begin(), fresh.calls.end(), "EndProgram");
    const Calls after(end + 1, fresh.calls.end());
    // At most the rest of the interrupted tick, which the fake lets run.
    EXPECT_TRUE(after.empty() || after == Calls{"PumpEvents"}) << after.size();
    EXPECT_TRUE(fresh.datesSet.empty());
  }
}

TEST_F(PanelEventsTest, AProgramEndedByAgreementRunsNoTickThatFellDue) {
  host.body = kAgreeingPage;
  host.duringFetch = [this] { events.Timer(); };
  events.Timer();
  events.Timer();
  EXPECT_EQ(host.calls, Then({kTick, {"EndProgram"}}));
}

TEST_F(PanelEventsTest, EscEndsTheProgramInTheWaitingState) {
  events.Load();
  host.calls.clear();
  events.KeyDown(PanelEvents::kEscape);
  EXPECT_EQ(host.calls, (Calls{"EndProgram"}));
}

TEST_F(PanelEventsTest, EveryOtherKeyDoesNothing) {
  for (const int key : {0, 8, 9, 13, 16, 17, 18, 26, 28, 32, 65, 112, 115, 27 + 256}) {
    events.KeyDown(key);
  }
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(host.ended);
}

}  // namespace
}  // namespace tamrel::panel
