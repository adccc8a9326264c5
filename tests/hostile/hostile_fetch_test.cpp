// Whole passes, with the real fetch, against servers that misbehave in
// every way we could think of. Each must end the pass within its bound,
// keep the process small, never get a clock set from a page without a real
// date and time, and leave the next pass working once the server is sound.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "host/linux/page_fetch.h"
#include "support/process_probe.h"
#include "sync/sync_pass.h"
#include "tests/hostile/hostile_cases.h"
#include "tests/hostile/real_fetch.h"
#include "tests/linux/support/loopback_http_server.h"

namespace tamrel::testing {
namespace {

using namespace std::chrono_literals;

// Short, so that servers that never finish cost seconds; the program's own
// bound is a minute, and nothing here depends on its length.
constexpr auto kTimeout = 2s;
// Loose: only a hang should ever reach it.
constexpr auto kHangBound = kTimeout + 8s;
constexpr std::size_t kMemoryBound = 64 * kMiB;

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {};

// One pass, timed loosely.
std::chrono::steady_clock::duration TimedPass(FakeHost& host) {
  const auto start = std::chrono::steady_clock::now();
  RunSyncPass(host, host, host);
  return std::chrono::steady_clock::now() - start;
}

void ExpectRecovers(FakeHost& host) {
  RunSyncPass(host, host, host);
  EXPECT_EQ(host.label1, kGoodLine);
  EXPECT_EQ(host.datesSet, (std::vector<DateValue>{{2026, 12, 21}}));
  EXPECT_EQ(host.timesSet, (std::vector<TimeValue>{{23, 59, 58}}));
}

void RunHostileCase(const HostileCase& c) {
  LoopbackHttpServer server(0, ServerLimits{60s, 64});
  c.arrange(server);
  FakeHost host;
  UseRealFetch(host, server.Url(kPagePath), kTimeout);

  EXPECT_LT(TimedPass(host), kHangBound);
  EXPECT_TRUE(host.datesSet.empty());
  EXPECT_TRUE(host.timesSet.empty());
  if (c.expect == Expect::Fails) {
    EXPECT_EQ(host.label1, layout::kStartNetworkLine);
    EXPECT_EQ(host.label2, u"");
  } else {
    EXPECT_TRUE(host.label1 == LongDatePartLine()) << "network line of " << host.label1.size();
    EXPECT_EQ(host.label2, kFakeClockLine);
  }
  if (kMemoryFiguresMeaningful) {
    EXPECT_LT(PeakRssBytes(), kMemoryBound) << PeakRssBytes() / kMiB << " MiB";
  }
  server.Handle(std::string(kPagePath), GoodReply());
  ExpectRecovers(host);
}

TEST_P(HostileServerTest, PassEndsCleanlyAndTheNextOneWorks) { RunHostileCase(GetParam()); }

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Servers, HostileServerTest, ::testing::ValuesIn(HostileCases()), CaseName);

}  // namespace
}  // namespace tamrel::testing
