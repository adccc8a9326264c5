// One whole pass with the real fetch against a sound loopback page: the two
// lines are written, then the date and after it the time reach the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/value_printers.h"
#include "sync/sync_pass.h"
#include "tests/hostile/real_fetch.h"
#include "tests/linux/support/loopback_http_server.h"

namespace tamrel::testing {
namespace {

using namespace std::chrono_literals;

TEST(WholePass, LoopbackPageShowsBothLinesThenSetsTheDateThenTheTime) {
  LoopbackHttpServer server;
  // 2015年6月3日 in GBK, as the time page sends it, with no charset declared.
  const std::string page =
      "<html><body>2015\xC4\xEA"
      "6\xD4\xC2"
      "3\xC8\xD5</body><script>var hrs = 08;\n"
      "var min = 30;\nvar sec = 05;</script></html>";
  server.Handle("/stime.asp", Reply(HttpResponse(200, page, "Content-Type: text/html\r\n")));
  FakeHost host;
  UseRealFetch(host, server.Url("/stime.asp"), 10s);
  host.recordCalls = true;

  RunSyncPass(host, host, host);

  EXPECT_EQ(host.calls, (std::vector<std::string>{
                            "FetchPageText " + std::string(TimePageUrl), "SetCaption Label1",
                            "ReadNow", "SetCaption Label2", "SetSystemDate", "SetSystemTime"}));
  EXPECT_EQ(host.datesSet, (std::vector<DateValue>{{2015, 6, 3}}));
  EXPECT_EQ(host.timesSet, (std::vector<TimeValue>{{8, 30, 5}}));
  EXPECT_TRUE(host.label1 == u"2015年6月3日 08时30分05秒");
  EXPECT_TRUE(host.label2 == u"2026年12月20日 12时00分00秒");  // the clock as it stood
}

}  // namespace
}  // namespace tamrel::testing
