// Ten thousand whole passes in one process, with the real fetch against a
// loopback server, driven as fast as they go instead of once a second.
// Memory and open descriptors must not grow: a leak check, with slack for
// the allocator, not a measure of speed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/process_probe.h"
#include "sync/sync_pass.h"
#include "tests/hostile/forked_server.h"
#include "tests/hostile/real_fetch.h"

namespace tamrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kWarmUpPasses = 1000;
constexpr int kPasses = 10'000;
// A leak of 256 bytes a pass would show as 2 MiB over the measured passes.
constexpr std::size_t kRssSlack = 2 * kMiB;
constexpr std::size_t kFdSlack = 2;

std::string Page() {
  return "<html><body>2026\xC4\xEA"
         "12\xD4\xC2"
         "21\xC8\xD5</body><script>var hrs = 23;\r\n"
         "var min = 59;\r\nvar sec = 58;</script></html>";
}

TEST(Soak, TenThousandPassesKeepMemoryAndDescriptorsFlat) {
  ForkedServer server(
      [](LoopbackHttpServer& s) {
        s.Handle("/stime.asp",
                 Reply(HttpResponse(200, Page(), "Content-Type: text/html; charset=gb2312\r\n")));
      },
      ServerLimits{170s, 2 * kPasses});
  FakeHost host;
  UseRealFetch(host, "http://127.0.0.1:" + std::to_string(server.Port()) + "/stime.asp", 10s);

  for (int i = 0; i < kWarmUpPasses; ++i) RunSyncPass(host, host, host);
  const std::size_t rssAfterWarmUp = CurrentRssBytes();
  const std::size_t fdsAfterWarmUp = OpenFileCount();
  for (int i = kWarmUpPasses; i < kPasses; ++i) RunSyncPass(host, host, host);
  const std::size_t rssAtEnd = CurrentRssBytes();
  const std::size_t fdsAtEnd = OpenFileCount();

  std::printf("RSS %zu KiB after warm-up, %zu KiB at end; descriptors %zu, %zu\n",
              rssAfterWarmUp / 1024, rssAtEnd / 1024, fdsAfterWarmUp, fdsAtEnd);
  EXPECT_EQ(host.datesSet.size(), std::size_t{kPasses});  // every pass went all the way
  EXPECT_EQ(host.timesSet.size(), std::size_t{kPasses});
  EXPECT_EQ(host.label1, u"2026年12月21日 23时59分58秒");
  EXPECT_LE(fdsAtEnd, fdsAfterWarmUp + kFdSlack);
  if (kMemoryFiguresMeaningful) {
    EXPECT_LE(rssAtEnd, rssAfterWarmUp + kRssSlack);
  }
}

}  // namespace
}  // namespace tamrel::testing
