// FetchPageText against a scripted server on loopback: what comes back,
// what is refused, and that every path ends in time and leaves no reply.
#include "host/linux/page_fetch.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/process_probe.h"
#include "support/scoped_env.h"
#include "tests/linux/support/loopback_http_server.h"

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

// --- Bodies and their decoding

TEST_F(PageFetchTest, GbkPageWithoutCharsetIsReadAsGbk) {
  server_.Handle("/stime.asp", Reply(HttpResponse(200, kGbkPage, kHtml)));
  EXPECT_EQ(Fetch("/stime.asp"), kPageText);
}

TEST_F(PageFetchTest, DeclaredCharsetIsHonoured) {
  server_.Handle("/utf8",
                 Reply(HttpResponse(200, kUtf8Page, "Content-Type: text/html; charset=UTF-8\r\n")));
  server_.Handle("/gb2312", Reply(HttpResponse(200, kGbkPage,
                                               "Content-Type: text/html; charset=\"gb2312\"\r\n")));
  EXPECT_EQ(Fetch("/utf8"), kPageText);
  EXPECT_EQ(Fetch("/gb2312"), kPageText);
}

TEST_F(PageFetchTest, MalformedBytesBecomeReplacementCharacters) {
  server_.Handle("/bad", Reply(HttpResponse(200,
                                            "a\xFF\xC4\xEA"
                                            "b\xC4",
                                            kHtml)));
  EXPECT_EQ(Fetch("/bad"), u"a\uFFFD年b\uFFFD");
}

TEST_F(PageFetchTest, CompressedBodiesAreDecompressed) {
  struct Row {
    std::string target;
    std::string body;
    std::string_view headers;
  };
  const Row rows[] = {
      {"/gzip", Gzip(kGbkPage), "Content-Encoding: gzip\r\n"},
      {"/deflate-zlib", testing::Zlib(kGbkPage), "Content-Encoding: deflate\r\n"},
      {"/deflate-raw", testing::RawDeflate(kGbkPage), "Content-Encoding: deflate\r\n"},
  };
  for (const Row& row : rows) {
    server_.Handle(row.target, Reply(HttpResponse(200, row.body, row.headers)));
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    EXPECT_EQ(Fetch(row.target), kPageText);
  }
  ASSERT_EQ(server_.Requests().size(), std::size(rows));
  const std::optional<std::string> accepted = server_.Requests()[0].Header("Accept-Encoding");
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(*accepted, "gzip, deflate");
}

TEST_F(PageFetchTest, ChunkedBodyIsJoinedBeforeDecoding) {
  // The split falls inside 年, and the pieces arrive apart.
  const std::size_t split = kGbkPage.find('\xC4') + 1;
  server_.Handle("/chunked",
                 Script{
                     Send{ChunkedHead(200, kHtml) + ChunkFrame(kGbkPage.substr(0, split))},
                     Pause{50ms},
                     Send{ChunkFrame(kGbkPage.substr(split)) + std::string(kLastChunk)},
                 });
  EXPECT_EQ(Fetch("/chunked"), kPageText);
}

// --- The request itself

TEST_F(PageFetchTest, RequestIsAPlainGetThatAsksCachesForAFreshAnswer) {
  server_.Handle("/stime.asp", Reply(HttpResponse(200, kGbkPage, kHtml)));
  ASSERT_TRUE(Fetch("/stime.asp").has_value());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/stime.asp");
  EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
  EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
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

// --- Redirects

TEST_F(PageFetchTest, RedirectsAreFollowed) {
  server_.Handle("/page", Reply(HttpResponse(200, kGbkPage, kHtml)));
  for (int status : {301, 302, 303, 307, 308}) {
    const std::string from = "/moved/" + std::to_string(status);
    server_.Handle(from, Reply(RedirectResponse(status, "/page")));
    SCOPED_TRACE(from);
    EXPECT_EQ(Fetch(from), kPageText);
  }
  server_.Handle("/absolute", Reply(RedirectResponse(302, server_.Url("/page"))));
  EXPECT_EQ(Fetch("/absolute"), kPageText);
}

TEST_F(PageFetchTest, AtMostFiveRedirectsAreFollowed) {
  // /hop/k redirects to /hop/k+1 and /hop/10 is the page.
  for (int k = 0; k < 10; ++k) {
    server_.Handle("/hop/" + std::to_string(k),
                   Reply(RedirectResponse(302, "/hop/" + std::to_string(k + 1))));
  }
  server_.Handle("/hop/10", Reply(HttpResponse(200, kGbkPage, kHtml)));
  EXPECT_EQ(Fetch("/hop/5"), kPageText);
  EXPECT_EQ(Fetch("/hop/4"), std::nullopt);
}

TEST_F(PageFetchTest, RedirectLoopFails) {
  server_.Handle("/loop/a", Reply(RedirectResponse(302, "/loop/b")));
  server_.Handle("/loop/b", Reply(RedirectResponse(301, "/loop/a")));
  ExpectFailsPromptly(server_.Url("/loop/a"));
  // The first request and one for each redirect followed.
  EXPECT_EQ(server_.Requests().size(), static_cast<std::size_t>(FetchPolicy::kMaxRedirects) + 1);
}

TEST_F(PageFetchTest, RedirectsLeaveOnlyForHttpOrHttps) {
  const std::string port = std::to_string(server_.Port());
  for (const std::string& location :
       {"ftp://127.0.0.1:" + port + "/page", std::string("file:///etc/hostname"),
        std::string("data:text/html,2024"), "gopher://127.0.0.1:" + port + "/"}) {
    SCOPED_TRACE(location);
    server_.Handle("/away", Reply(RedirectResponse(302, location)));
    ExpectFailsPromptly(server_.Url("/away"));
  }
  for (const auto& request : server_.Requests()) EXPECT_EQ(request.target, "/away");
}

// --- Statuses

TEST_F(PageFetchTest, OnlyA2xxStatusSucceeds) {
  struct Row {
    int status;
    bool succeeds;
  };
  for (const Row row : {Row{200, true}, Row{203, true}, Row{299, true}, Row{300, false},
                        Row{404, false}, Row{410, false}, Row{500, false}, Row{503, false}}) {
    const std::string target = "/status/" + std::to_string(row.status);
    // Every body has the page's markers, so only the status can fail it.
    server_.Handle(target, Reply(HttpResponse(row.status, kGbkPage, kHtml)));
    SCOPED_TRACE(target);
    EXPECT_EQ(Fetch(target).has_value(), row.succeeds);
  }
  server_.Handle("/empty", Reply(HttpResponse(204, "")));
  EXPECT_EQ(Fetch("/empty"), u"");
}

// --- The body cap

TEST_F(PageFetchTest, BodyIsCappedAtOneMebibyte) {
  const auto size = FetchPolicy::kBodyCap;
  const std::string full(size, 'a');
  const std::string over(size + 1, 'a');
  server_.Handle("/full", Reply(HttpResponse(200, full)));
  server_.Handle("/over", Reply(HttpResponse(200, over)));
  server_.Handle("/over-chunked", Reply(ChunkedHead(200) + ChunkFrame(full) + ChunkFrame("a") +
                                        std::string(kLastChunk)));
  const std::optional<std::u16string> text = Fetch("/full");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), size);
  EXPECT_EQ(Fetch("/over"), std::nullopt);
  EXPECT_EQ(Fetch("/over-chunked"), std::nullopt);
}

TEST_F(PageFetchTest, CapCountsTheDecompressedBody) {
  // Zeros squeeze a thousandfold: a small transfer, a body at or over the
  // cap, or far over it.
  const auto size = FetchPolicy::kBodyCap;
  const std::string_view gzip = "Content-Encoding: gzip\r\n";
  server_.Handle("/full", Reply(HttpResponse(200, Gzip(std::string(size, '0')), gzip)));
  server_.Handle("/over", Reply(HttpResponse(200, Gzip(std::string(size + 1, '0')), gzip)));
  server_.Handle("/bomb", Reply(HttpResponse(200, Gzip(std::string(64 * size, '0')), gzip)));
  const std::optional<std::u16string> text = Fetch("/full");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), size);
  EXPECT_EQ(Fetch("/over"), std::nullopt);
  ExpectFailsPromptly(server_.Url("/bomb"));
}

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

TEST_F(PageFetchTest, BrokenOrUnfinishedAnswersFail) {
  server_.Handle("/cut", Script{Send{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n2024\xC4\xEA"},
                                CloseConnection{}});
  server_.Handle("/nothing", Script{CloseConnection{}});
  server_.Handle("/garbage", Script{Send{"SSH-2.0-OpenSSH_9.2\r\n\r\n"}, CloseConnection{}});
  std::string brokenGzip = Gzip(kGbkPage);
  brokenGzip[brokenGzip.size() / 2] ^= 0x55;
  server_.Handle("/broken-gzip",
                 Reply(HttpResponse(200, brokenGzip, "Content-Encoding: gzip\r\n")));
  for (std::string_view target : {"/cut", "/nothing", "/garbage", "/broken-gzip"}) {
    SCOPED_TRACE(target);
    ExpectFailsPromptly(server_.Url(target));
  }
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
