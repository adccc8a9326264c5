// The Windows fetch against the routes both platforms' fetches are held to
// (tests/host/fetch_routes.h, served by hostile_server over its control
// port, TAMREL_HOSTILE_CONTROL), and against the loopback server that
// e2e_win.py starts for what only Windows shows (its address in
// TAMREL_TEST_PAGE_SERVER); run only inside that sandbox.
#include "host/win/page_fetch.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/fetch_policy.h"
#include "tests/host/fetch_routes.h"
#include "tests/win/server_control.h"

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

// The port hostile_server answers a route's command with.
std::string RoutePort(const std::string& command) {
  const std::string reply = testing::ServerControl(command);
  return reply.substr(0, reply.find('\n'));
}

// Each route over our own socket, then with a path that is not plain
// ASCII, which goes through WinHTTP (the socket path leaves its escaping
// to it) for the first hop at least: WinHTTP frames the response, and the
// same loop and reader take it.
TEST(FetchRouteTest, EveryRouteGivesWhatItSaysOnBothPaths) {
  WSADATA winsock;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
  if (!std::getenv("TAMREL_HOSTILE_CONTROL")) GTEST_SKIP() << "needs hostile_server";
  constexpr auto kTimeout = milliseconds(10'000);
  constexpr ULONGLONG kHangBoundMs = 8'000;                 // failures end well before the time-out
  for (const std::string suffix : {"", "/\xE6\x97\xB6"}) {  // 时
    for (const testing::FetchRoute& route : testing::FetchRoutes()) {
      const std::string port =
          RoutePort("route " + route.name + (suffix.empty() ? "" : " " + suffix));
      ASSERT_FALSE(port.empty() || port == "unknown") << route.name;
      const ULONGLONG start = GetTickCount64();
      EXPECT_EQ(FetchPageText("http://127.0.0.1:" + port + route.start + suffix, kTimeout),
                route.text)
          << route.name << suffix;
      EXPECT_LT(GetTickCount64() - start, kHangBoundMs) << route.name << suffix;
    }
    // The request carries the same fields on either path.
    const std::string port =
        RoutePort("route gbk_undeclared" + (suffix.empty() ? "" : " " + suffix));
    EXPECT_TRUE(FetchPageText("http://127.0.0.1:" + port + "/p" + suffix, kTimeout).has_value());
    EXPECT_EQ(testing::MissingRequestFields(testing::ServerControl("requests")),
              std::vector<std::string>{})
        << suffix;
  }
  WSACleanup();
}

TEST_F(PageFetchTest, BypassesCaches) {
  // The server numbers its answers and allows caching them for an hour.
  const auto first = Fetch("/counter");
  const auto second = Fetch("/counter");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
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
