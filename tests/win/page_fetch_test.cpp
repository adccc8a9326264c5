// The Windows fetch against the loopback server that e2e_win.py starts
// (its address in TAMREL_TEST_PAGE_SERVER); run only inside that sandbox.
#include "host/win/page_fetch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "host/fetch_policy.h"

namespace tamrel::win_host {
namespace {

using std::chrono::milliseconds;

class PageFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("TAMREL_TEST_PAGE_SERVER");
    if (!server) GTEST_SKIP() << "needs the page server of e2e_win.py";
    base_ = server;
  }
  std::optional<std::u16string> Fetch(const std::string& path,
                                      milliseconds timeout = FetchPolicy::kTimeout) {
    return FetchPageText(base_ + path, timeout);
  }
  std::string base_;
};

TEST_F(PageFetchTest, ReadsTheBodyAsGbk) {
  EXPECT_EQ(Fetch("/page"), u"2015年6月3日 var hrs = 08;");
}

TEST_F(PageFetchTest, FollowsUpToFiveRedirects) {
  EXPECT_EQ(Fetch("/redirect/1"), u"2015年6月3日 var hrs = 08;");
  EXPECT_EQ(Fetch("/redirect/5"), u"2015年6月3日 var hrs = 08;");
  EXPECT_EQ(Fetch("/redirect/6"), std::nullopt);
}

TEST_F(PageFetchTest, RefusesRedirectsAwayFromTheWeb) {
  EXPECT_EQ(Fetch("/redirect-to/ftp"), std::nullopt);
  EXPECT_EQ(Fetch("/redirect-to/file"), std::nullopt);
  EXPECT_EQ(Fetch("/redirect-to/nowhere"), std::nullopt);  // no Location
}

TEST_F(PageFetchTest, OnlySuccessCounts) {
  EXPECT_EQ(Fetch("/status/204"), u"");
  for (const char* status : {"404", "500", "304"})
    EXPECT_EQ(Fetch(std::string("/status/") + status), std::nullopt) << status;
}

TEST_F(PageFetchTest, BodyCapCountsDecodedBytes) {
  const std::string cap = std::to_string(FetchPolicy::kBodyCap);
  const std::string over = std::to_string(FetchPolicy::kBodyCap + 1);
  EXPECT_EQ(Fetch("/size/" + cap).value_or(u"").size(), FetchPolicy::kBodyCap);
  EXPECT_EQ(Fetch("/size/" + over), std::nullopt);
  // Gzipped when the fetch asks for it: small on the wire, counted unpacked.
  EXPECT_EQ(Fetch("/gzip-if-asked/" + cap).value_or(u"").size(), FetchPolicy::kBodyCap);
  EXPECT_EQ(Fetch("/gzip-if-asked/" + over), std::nullopt);
}

TEST_F(PageFetchTest, BodyShorterThanItsLengthFails) { EXPECT_EQ(Fetch("/short"), std::nullopt); }

TEST_F(PageFetchTest, DeclaredLengthOverTheCapIsRefusedBeforeReading) {
  // The server then holds the line: only the head can end this early.
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Fetch("/declared-over", milliseconds(30'000)), std::nullopt);
  EXPECT_LT(GetTickCount64() - start, 15'000u);
}

TEST_F(PageFetchTest, AsksEveryCacheForAFreshAnswer) {
  const std::u16string headers = Fetch("/headers").value_or(u"");
  EXPECT_NE(headers.find(u"Cache-Control: no-cache\r\n"), std::u16string::npos);
  EXPECT_NE(headers.find(u"Pragma: no-cache\r\n"), std::u16string::npos);
}

// A plain-http page asks for exactly the codings it decodes; a server that
// compresses only when asked then compresses.
TEST_F(PageFetchTest, AsksForGzipAndDecodesIt) {
  const std::u16string headers = Fetch("/headers").value_or(u"");
  const size_t asked = headers.find(u"Accept-Encoding: ");
  ASSERT_NE(asked, std::u16string::npos) << "no Accept-Encoding";
  EXPECT_EQ(headers.substr(asked, headers.find(u"\r\n", asked) - asked),
            u"Accept-Encoding: gzip, deflate");
  EXPECT_EQ(Fetch("/gzip/1000"), std::u16string(1000, u'x'));
  EXPECT_EQ(Fetch("/gzip-if-asked/1000"), std::u16string(1000, u'x'));
}

TEST_F(PageFetchTest, BypassesCaches) {
  // The server numbers its answers and allows caching them for an hour.
  const auto first = Fetch("/counter");
  const auto second = Fetch("/counter");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
}

// A path that is not plain ASCII goes through WinHTTP (the socket path
// leaves its escaping to it); the server reads only the path's first
// parts, so the same answers come back that way. WinHTTP frames the
// response, and the shared exchange reads it: the same request fields, the
// same codings, the same length and status rules.
TEST_F(PageFetchTest, TheWinHttpPathKeepsTheSameRules) {
  const std::string winHttp = "/\xE6\x97\xB6";  // 时
  const std::u16string headers = Fetch("/headers" + winHttp).value_or(u"");
  for (const char16_t* field :
       {u"User-Agent: Tamrel/1.00\r\n", u"Accept-Encoding: gzip, deflate\r\n",
        u"Cache-Control: no-cache\r\n", u"Pragma: no-cache\r\n"})
    EXPECT_NE(headers.find(field), std::u16string::npos);
  EXPECT_EQ(Fetch("/page/x" + winHttp), u"2015年6月3日 var hrs = 08;");
  EXPECT_EQ(Fetch("/gzip/1000" + winHttp), std::u16string(1000, u'x'));
  EXPECT_EQ(Fetch("/gzip-if-asked/1000" + winHttp), std::u16string(1000, u'x'));
  const std::string over = std::to_string(FetchPolicy::kBodyCap + 1);
  EXPECT_EQ(Fetch("/gzip-if-asked/" + over + winHttp), std::nullopt);
  EXPECT_EQ(Fetch("/size/" + over + winHttp), std::nullopt);
  EXPECT_EQ(Fetch("/short/x" + winHttp), std::nullopt);
  EXPECT_EQ(Fetch("/status/404" + winHttp), std::nullopt);
  EXPECT_EQ(Fetch("/redirect/2" + winHttp), u"2015年6月3日 var hrs = 08;");
  EXPECT_EQ(Fetch("/redirect-to/ftp" + winHttp), std::nullopt);
}

TEST_F(PageFetchTest, FailsWhenNothingListens) {
  EXPECT_EQ(FetchPageText("http://127.0.0.1:9/page"), std::nullopt);
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(PageFetchTest, TimesOutWhileStillDispatchingMessages) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"PageFetchTestWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  ASSERT_TRUE(window);
  int dispatched = 0;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispatched));
  PostMessageW(window, WM_APP, 0, 0);

  // The server holds this request without answering.
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Fetch("/hold", milliseconds(700)), std::nullopt);
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_GE(took, 600u);
  EXPECT_LT(took, 20'000u);  // a hang, not a speed
  EXPECT_EQ(dispatched, 1);
  DestroyWindow(window);
}

TEST_F(PageFetchTest, WorksAgainAfterAnAbandonedRequest) {
  EXPECT_EQ(Fetch("/hold", milliseconds(300)), std::nullopt);
  EXPECT_EQ(Fetch("/page"), u"2015年6月3日 var hrs = 08;");
}

}  // namespace
}  // namespace tamrel::win_host
