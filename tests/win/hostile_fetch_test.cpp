// Whole passes with the real Windows fetch against the hostile servers of
// the Linux suite (hostile_server, run natively beside Wine by e2e_win.py
// and told over its control port which way to misbehave). Each case must
// end its pass within the bound, keep the process small, set nothing from
// a bad answer, leave the next pass working once the server is sound, and
// leave no thread or handle behind.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/win/message_pump.h"
#include "host/win/page_fetch.h"
#include "support/fake_host.h"
#include "sync/sync_pass.h"
#include "tests/hostile/hostile_pages.h"
#include "tests/win/process_handles.h"
#include "tests/win/server_control.h"

namespace tamrel::testing {
namespace {

using namespace std::chrono_literals;

// Short, so that servers that never finish cost seconds.
constexpr auto kTimeout = 2s;
// Loose: only a hang should ever reach it.
constexpr auto kHangBound = kTimeout + 8s;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kMemoryBound = 64 * kMiB;
constexpr int kPassesPerCase = 3;
// WinHTTP's pool of worker threads may grow by one as the work does, with
// the handles of that thread; a thread or handle left behind by each pass
// shows past that.
constexpr int kPoolGrowth = 1;
constexpr DWORD kHandlesPerPoolThread = 3;

// The real fetch and message pump, a fake clock that only records what it
// is told, and captions in memory.
void UseWinFetch(FakeHost& host, std::string url) {
  UseFetch(host, [url = std::move(url)](std::string_view) {
    return win_host::FetchPageText(url, kTimeout);
  });
  host.pump = win_host::PumpWaitingMessages;
}

std::string PageUrl(const std::string& portLine) {
  return "http://127.0.0.1:" + portLine.substr(0, portLine.find('\n')) + std::string(kPagePath);
}

struct Footprint {
  DWORD handles = 0;
  int threads = 0;
};

void ExpectFlat(const Footprint& first, const Footprint& last) {
  EXPECT_GT(first.handles, 0u);
  const int grown = std::max(0, last.threads - first.threads);
  EXPECT_LE(grown, kPoolGrowth) << first.threads << " -> " << last.threads << " threads";
  EXPECT_LE(last.handles, first.handles + kHandlesPerPoolThread * static_cast<DWORD>(grown))
      << first.handles << " -> " << last.handles << " handles";
}

Footprint Measure() {
  Footprint now;
  now.handles = OpenHandleCount();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++now.threads;
  CloseHandle(snapshot);
  return now;
}

std::size_t PeakMemoryBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return std::max(counters.PeakWorkingSetSize, counters.PeakPagefileUsage);
}

class HostileServerWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAMREL_HOSTILE_CONTROL")) GTEST_SKIP() << "needs hostile_server";
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }

  // One pass against the case, then one against a sound server.
  void RunPasses(const std::string& name, bool longDate) {
    FakeHost host;
    UseWinFetch(host, PageUrl(ServerControl("case " + name)));
    const auto start = std::chrono::steady_clock::now();
    RunSyncPass(host, host, host);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
    if (longDate) {
      EXPECT_EQ(host.datesSet.size() + host.timesSet.size(), 0u);
      EXPECT_TRUE(host.label1 == LongDatePartLine()) << "network line of " << host.label1.size();
      EXPECT_TRUE(host.label2 == kFakeClockLine);
    } else {
      EXPECT_EQ(host.datesSet.size() + host.timesSet.size(), 0u);
      EXPECT_TRUE(host.label1 == kStartLine);
      EXPECT_TRUE(host.label2.empty());
    }
    FakeHost recovered;
    UseWinFetch(recovered, PageUrl(ServerControl("sound")));
    RunSyncPass(recovered, recovered, recovered);
    EXPECT_TRUE(recovered.label1 == kGoodLine);
    EXPECT_EQ(recovered.datesSet.size(), 1u);
    EXPECT_EQ(recovered.timesSet.size(), 1u);
  }
};

TEST_F(HostileServerWinTest, EveryCaseEndsCleanlyAndTheNextPassWorks) {
  std::istringstream list(ServerControl("list"));
  const char* only = std::getenv("TAMREL_HOSTILE_CASE");  // one case, when chasing it
  int cases = 0;
  for (std::string name, expect; list >> name && name != "end" && list >> expect;) {
    if (only && name != only) continue;
    SCOPED_TRACE(name);
    ++cases;
    std::optional<Footprint> first;
    for (int pass = 0; pass < kPassesPerCase; ++pass) {
      RunPasses(name, expect == "long");
      if (!first) first = Measure();
    }
    const Footprint last = Measure();
    ExpectFlat(*first, last);
    EXPECT_LT(PeakMemoryBytes(), kMemoryBound) << PeakMemoryBytes() / kMiB << " MiB";
    std::printf("%-34s handles %lu -> %lu, threads %d -> %d, peak %zu MiB\n", name.c_str(),
                first->handles, last.handles, first->threads, last.threads,
                PeakMemoryBytes() / kMiB);
  }
  EXPECT_GT(cases, 0) << "hostile_server listed no case";
}

// Pass after pass against a server that never answers: each times out, and
// none leaves anything behind.
TEST_F(HostileServerWinTest, NeverAnsweringServerForLong) {
  const char* seconds = std::getenv("TAMREL_HOSTILE_SECONDS");
  const auto runFor = std::chrono::seconds(seconds ? std::atoi(seconds) : 20);
  const auto end = std::chrono::steady_clock::now() + runFor;
  std::optional<Footprint> first;
  int passes = 0;
  while (std::chrono::steady_clock::now() < end) {
    RunPasses("SilentAfterConnect", false);
    ++passes;
    if (!first) first = Measure();
  }
  const Footprint last = Measure();
  ExpectFlat(*first, last);
  EXPECT_LT(PeakMemoryBytes(), kMemoryBound);
  std::printf("%d passes: handles %lu -> %lu, threads %d -> %d, peak %zu MiB\n", passes,
              first->handles, last.handles, first->threads, last.threads, PeakMemoryBytes() / kMiB);
}

}  // namespace
}  // namespace tamrel::testing
