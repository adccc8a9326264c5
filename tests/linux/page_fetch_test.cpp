// FetchPageText against a scripted server on loopback: what comes back,
// what is refused, and that every path ends in time and leaves no reply.
#include "host/linux/page_fetch.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/process_probe.h"
#include "support/scoped_env.h"
#include "tests/host/fetch_routes.h"
#include "tests/linux/support/loopback_http_server.h"
#include "tests/linux/support/route_serving.h"

namespace tamrel::linux_host {
namespace {

using namespace std::chrono_literals;
using testing::ChunkedHead;
using testing::ChunkFrame;
using testing::CloseConnection;
using testing::Gzip;
using testing::HoldForever;
using testing::HttpResponse;
using testing::kLastChunk;
using testing::LoopbackHttpServer;
using testing::Pause;
using testing::RedirectResponse;
using testing::RefusingPort;
using testing::Reply;
using testing::Script;
using testing::Send;
using testing::SendRepeated;

// Long enough never to be hit by a working fetch on a loaded machine.
constexpr auto kGenerous = 10s;
// Failures that must come from something else than the time-out are
// checked to end well within it; the bound only catches hangs.
constexpr auto kHangBound = 8s;

// A time page's shape, with 年 and 日 in GBK.
const std::string kGbkPage =
    "<html>2024\xC4\xEA"
    "5\xD4\xC2"
    "6\xC8\xD5 var hrs = 8; var min = 30; var sec = 5;</html>";
const std::u16string kPageText =
    u"<html>2024年5月6日 var hrs = 8; var min = 30; var sec = 5;</html>";
const std::string kUtf8Page =
    "<html>2024\xE5\xB9\xB4"
    "5\xE6\x9C\x88"
    "6\xE6\x97\xA5 var hrs = 8; var min = 30; var sec = 5;</html>";

constexpr std::string_view kHtml = "Content-Type: text/html\r\n";

class PageFetchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Whatever path a fetch ended on, its connection is gone.
    EXPECT_EQ(testing::OutgoingTcpSocketCount(), 0u);
  }

  std::optional<std::u16string> Fetch(std::string_view target,
                                      std::chrono::milliseconds timeout = kGenerous) {
    return FetchPageText(proxies_, server_.Url(target), timeout);
  }

  // Fails, and within kHangBound.
  void ExpectFailsPromptly(std::string_view url, std::chrono::milliseconds timeout = kGenerous) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchPageText(proxies_, url, timeout), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
  }

  LoopbackHttpServer server_;
  ProxySource proxies_ = SystemProxies();
};

// --- The routes both platforms' fetches are held to (tests/host/fetch_routes.h)

class FetchRouteTest : public PageFetchTest,
                       public ::testing::WithParamInterface<testing::FetchRoute> {};

TEST_P(FetchRouteTest, GivesWhatTheRouteSays) {
  const testing::FetchRoute& route = GetParam();
  testing::ServeRoute(server_, route);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch(route.start), route.text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
  // Never anywhere but the route's own paths, nor past the last redirect allowed.
  const auto requests = server_.Requests();
  EXPECT_LE(requests.size(), static_cast<std::size_t>(FetchPolicy::kMaxRedirects) + 1);
  for (const auto& request : requests) {
    EXPECT_TRUE(
        std::any_of(route.hops.begin(), route.hops.end(),
                    [&](const testing::RouteHop& hop) { return hop.path == request.target; }))
        << request.target;
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, FetchRouteTest, ::testing::ValuesIn(testing::FetchRoutes()),
                         [](const auto& routeInfo) { return routeInfo.param.name; });

// --- The request itself

TEST_F(PageFetchTest, RequestIsAPlainGetThatAsksCachesForAFreshAnswer) {
  server_.Handle("/stime.asp", Reply(HttpResponse(200, kGbkPage, kHtml)));
  ASSERT_TRUE(Fetch("/stime.asp").has_value());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/stime.asp");
  EXPECT_EQ(testing::MissingRequestFields(requests[0].head), std::vector<std::string>{});
  EXPECT_EQ(requests[0].Header("Connection"), "close");  // so no server waits on us
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server_.Port()));
}

TEST_F(PageFetchTest, AnAnswerThatInvitesCachingIsAskedForAgain) {
  // The first answer invites an hour's caching; the second must still be asked for.
  server_.HandleOnce(
      "/stime.asp",
      Reply(HttpResponse(
          200, "first",
          "Cache-Control: max-age=3600\r\nLast-Modified: Mon, 06 May 2024 08:00:00 GMT\r\n")));
  server_.Handle("/stime.asp", Reply(HttpResponse(200, "second")));
  EXPECT_EQ(Fetch("/stime.asp"), u"first");
  EXPECT_EQ(Fetch("/stime.asp"), u"second");
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(PageFetchTest, BadAddressesFailWithoutARequest) {
  const std::string port = std::to_string(server_.Port());
  for (const std::string& url : {std::string(""), std::string("stime.asp"), std::string("http://"),
                                 std::string("http:///stime.asp"), "ftp://127.0.0.1:" + port + "/",
                                 std::string("file:///etc/hostname"), std::string("data:,2024")}) {
    SCOPED_TRACE(url);
    ExpectFailsPromptly(url);
  }
  EXPECT_EQ(server_.ConnectionCount(), 0u);
}

// --- The body cap (the rest of it is among the routes)

TEST_F(PageFetchTest, EndlessBodyIsAbortedAtTheCap) {
  // Paced so that reading it all would take far longer than the hang bound:
  // only an abort at the cap ends this in time.
  server_.Handle("/endless",
                 Script{Send{ChunkedHead(200)},
                        SendRepeated{ChunkFrame(std::string(16 * 1024, 'a')), 100'000, 2ms}});
  ExpectFailsPromptly(server_.Url("/endless"), 60s);
}

// --- Servers that fail to answer, or answer too slowly

TEST_F(PageFetchTest, SilentServerFailsAtTheTimeOut) {
  server_.Handle("/silent", Script{HoldForever{}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch("/silent", 300ms), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, kHangBound);
}

TEST_F(PageFetchTest, TimeOutBoundsTheWholeRequestNotEachWait) {
  // A byte every 50 ms never leaves the line idle, yet the whole takes 2.5 s.
  server_.Handle("/drip", Script{Send{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n"},
                                 SendRepeated{"a", 50, 50ms}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch("/drip", 500ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(PageFetchTest, RefusedConnectionFails) {
  const RefusingPort refusing;
  ExpectFailsPromptly("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/stime.asp");
}

// --- The caller's event loop

TEST_F(PageFetchTest, EventsKeepFlowingWhileItWaits) {
  server_.Handle("/slow", Script{Pause{300ms}, Send{HttpResponse(200, kGbkPage, kHtml)}});
  bool returned = false;
  bool ranWhileWaiting = false;
  QTimer::singleShot(20ms, [&] { ranWhileWaiting = !returned; });
  EXPECT_EQ(Fetch("/slow"), kPageText);
  returned = true;
  EXPECT_TRUE(ranWhileWaiting);
}

TEST_F(PageFetchTest, AHandlerMayFetchAgainWhileAFetchWaits) {
  // The outer answer comes first, while the inner call is still waiting
  // beyond the outer time-out: the outer result must survive that.
  server_.Handle("/outer", Script{Pause{200ms}, Send{HttpResponse(200, "outer")}});
  server_.Handle("/inner", Script{Pause{1200ms}, Send{HttpResponse(200, "inner")}});
  std::optional<std::u16string> inner;
  QTimer::singleShot(20ms, [&] { inner = Fetch("/inner"); });
  EXPECT_EQ(Fetch("/outer", 800ms), u"outer");
  EXPECT_EQ(inner, u"inner");
}

TEST_F(PageFetchTest, RepeatedFetchesLeakNothing) {
  server_.Handle("/ok", Reply(HttpResponse(200, kGbkPage, kHtml)));
  server_.Handle("/moved", Reply(RedirectResponse(302, "/ok")));
  server_.Handle("/big", Reply(HttpResponse(200, std::string(FetchPolicy::kBodyCap + 1, 'a'))));
  const RefusingPort refusing;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/";
  ASSERT_TRUE(Fetch("/ok").has_value());  // lets Qt open what it keeps for good
  const std::size_t filesBefore = testing::OpenFileCount();
  for (int pass = 0; pass < 100; ++pass) {
    EXPECT_TRUE(Fetch("/ok").has_value());
    EXPECT_TRUE(Fetch("/moved").has_value());
    EXPECT_FALSE(Fetch("/missing").has_value());
    EXPECT_FALSE(Fetch("/big").has_value());
    EXPECT_FALSE(FetchPageText(proxies_, refused, kGenerous).has_value());
    ASSERT_EQ(testing::OutgoingTcpSocketCount(), 0u) << "pass " << pass;
  }
  // Every connection is closed by the time a fetch returns.
  EXPECT_LE(testing::OpenFileCount(), filesBefore + 1);
}

// --- Proxies

TEST_F(PageFetchTest, SystemProxySettingsAreHonoured) {
  // Our server plays the proxy, so the request goes nowhere else.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server_.Port());
  const testing::ScopedEnv httpProxy("http_proxy", proxy.c_str());
  const testing::ScopedEnv noProxy("no_proxy", nullptr);
  const testing::ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  server_.Handle("/", Reply(HttpResponse(200, "direct")));
  ASSERT_TRUE(Fetch("/").has_value());  // loopback goes direct, and the settings are now on
  const QUrl away("http://time.example/stime.asp");
  const QList<QNetworkProxy> chosen = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(away));
  // Had the settings been ignored, fetching would try the real name: stop here.
  ASSERT_FALSE(chosen.isEmpty());
  ASSERT_EQ(chosen.first().type(), QNetworkProxy::HttpProxy);
  ASSERT_EQ(chosen.first().port(), server_.Port());

  server_.Handle("http://time.example/stime.asp", Reply(HttpResponse(200, kGbkPage, kHtml)));
  EXPECT_EQ(FetchPageText(proxies_, "http://time.example/stime.asp", kGenerous), kPageText);
  EXPECT_EQ(server_.Requests().back().target, "http://time.example/stime.asp");
}

TEST_F(PageFetchTest, TheSourcesProxyIsUsed) {
  const QNetworkProxy through(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                              server_.Port());
  proxies_ = [through](const QUrl&) { return QList<QNetworkProxy>{through}; };
  server_.Handle("http://time.example/stime.asp?x=1", Reply(HttpResponse(200, kGbkPage, kHtml)));
  EXPECT_EQ(FetchPageText(proxies_, "http://time.example/stime.asp?x=1#top", kGenerous), kPageText);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Header("Host"), "time.example");
  EXPECT_EQ(server_.Requests()[0].Header("Cache-Control"), "no-cache");
}

}  // namespace
}  // namespace tamrel::linux_host
