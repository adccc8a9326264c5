// One whole pass with the real fetch against a sound loopback page: the two
// lines are written, then the date and after it the time reach the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sync/sync_pass.h"
#include "tests/hostile/real_fetch_host.h"
#include "tests/linux/support/loopback_http_server.h"

namespace tamrel::testing {
namespace {

using namespace std::chrono_literals;

// Records the order of what the pass did, on top of the real fetch.
class OrderedHost : public RealFetchHost {
 public:
  using RealFetchHost::RealFetchHost;
  std::vector<std::string> events;

  bool SetSystemDate(const DateValue& date) override {
    events.push_back("date " + std::to_string(date.year) + "-" + std::to_string(date.month) +
                     "-" + std::to_string(date.day));
    return RealFetchHost::SetSystemDate(date);
  }
  bool SetSystemTime(const TimeValue& time) override {
    events.push_back("time " + std::to_string(time.hour) + ":" + std::to_string(time.minute) +
                     ":" + std::to_string(time.second));
    return RealFetchHost::SetSystemTime(time);
  }
  void SetCaption(Label label, std::u16string_view text) override {
    events.push_back(label == Label::Label1 ? "Label1" : "Label2");
    RealFetchHost::SetCaption(label, text);
  }
};

TEST(WholePass, LoopbackPageShowsBothLinesThenSetsTheDateThenTheTime) {
  LoopbackHttpServer server;
  // 2015年6月3日 in GBK, as the time page sends it, with no charset declared.
  const std::string page =
      "<html><body>2015\xC4\xEA" "6\xD4\xC2" "3\xC8\xD5</body><script>var hrs = 08;\n"
      "var min = 30;\nvar sec = 05;</script></html>";
  server.Handle("/stime.asp", Reply(HttpResponse(200, page, "Content-Type: text/html\r\n")));
  OrderedHost host(server.Url("/stime.asp"), 10s);

  RunSyncPass(host);

  EXPECT_EQ(host.events,
            (std::vector<std::string>{"Label1", "Label2", "date 2015-6-3", "time 8:30:5"}));
  EXPECT_TRUE(host.label1 == u"2015年6月3日 08时30分05秒");
  EXPECT_TRUE(host.label2 == u"2026年12月20日 12时00分00秒");  // the clock as it stood
}

}  // namespace
}  // namespace tamrel::testing
