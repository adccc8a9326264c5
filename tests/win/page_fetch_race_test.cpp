// The Windows fetch to names whose first address drops every packet,
// refuses, or answers, in the private network of tests/harness/dark_routes.py
// (set up by dark_wine_run.sh inside e2e_win.py's sandbox). Each must read
// the page long before the time-out.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/win/page_fetch.h"
#include "tests/host/dark_names.h"
#include "tests/win/process_handles.h"

namespace tamrel::win_host {
namespace {

using namespace std::chrono_literals;

// Only catches the fetch hanging on the dropped address; the figure
// printed is the measure.
constexpr ULONGLONG kHangBoundMs = 5000;
// Four times kHangBoundMs, so a fetch that succeeds only by sitting out most of its time-out still
// fails the bound.
constexpr auto kGenerous = 20s;

// Pairs WSACleanup with a successful WSAStartup only; `ready` tells which it was.
struct Winsock {
  Winsock() { ready = WSAStartup(MAKEWORD(2, 2), &data) == 0; }
  ~Winsock() {
    if (ready) WSACleanup();
  }
  WSADATA data{};
  bool ready = false;
};

// Answers each connection with one page once its request head is in, on a
// thread of its own (the fetch waits on the test's thread).
class PageServer {
 public:
  // `family` AF_INET for 127.0.0.1, AF_INET6 for ::1; any free port.
  explicit PageServer(int family) {
    // Zeroed, so the port stays 0 and bind picks a free one; getsockname then writes the chosen
    // port back into the same structure.
    sockaddr_storage address{};
    int length = 0;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(sockaddr_in);
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof(sockaddr_in6);
    }
    listener_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
    // On a failure here thread_ stays null, which Listening() reports; the destructor still closes
    // a socket that was opened.
    if (listener_ == INVALID_SOCKET ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    // Started last, because Serve reads listener_ from the new thread.
    thread_ = CreateThread(nullptr, 0, &PageServer::Run, this, 0, nullptr);
  }
  // The thread holds `this`, and a copy would close the same socket and handle again.
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;
  // The order matters: closing the listener makes accept fail, which ends Serve, and only then can
  // the wait return. The members must outlive the thread, so the wait comes before they go.
  ~PageServer() {
    if (listener_ != INVALID_SOCKET) closesocket(listener_);  // ends the accept
    if (thread_) {
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
  }

  bool Listening() const { return thread_ != nullptr; }
  unsigned Port() const { return port_; }
  int Served() const { return served_; }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<PageServer*>(self)->Serve();
    return 0;
  }

  void Serve() {
    for (;;) {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string head;
      char buffer[1024];
      int got = 0;
      // A head may arrive in pieces, so it is gathered until the blank line. The search comes
      // first in the condition, so `got` stays positive once the head is complete and is zero or
      // less only when the peer closed or failed before that.
      while (head.find("\r\n\r\n") == std::string::npos &&
             (got = recv(client, buffer, sizeof buffer, 0)) > 0)
        head.append(buffer, static_cast<size_t>(got));
      // A connection dropped without a full request, as a losing attempt may be, is not counted as
      // served.
      if (got > 0) {
        // Counted before the answer goes out, so the count is already up when the fetch returns
        // with the page.
        ++served_;
        const char answer[] =
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npage";
        // The terminating zero is left off; the body is the four bytes that Content-Length
        // announces.
        send(client, answer, sizeof answer - 1, 0);
        shutdown(client, SD_SEND);
      }
      closesocket(client);
    }
  }

  SOCKET listener_ = INVALID_SOCKET;
  unsigned port_ = 0;
  HANDLE thread_ = nullptr;
  std::atomic<int> served_{0};
};

// The resolver's answer, as the fetch will see it.
std::vector<std::string> AddressesOf(const char* name) {
  // Keeps the resolver's order, which the tests compare. A name that does not resolve gives an
  // empty list, which SetUp takes as the sign that the private network is absent.
  std::vector<std::string> found;
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  // Restricts the answer to one socket type; otherwise an address could be listed once for each
  // type.
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOA* info = nullptr;
  if (getaddrinfo(name, "80", &hints, &info) != 0) return found;
  for (const ADDRINFOA* at = info; at; at = at->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address =
        at->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr)
            : static_cast<const void*>(
                  &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr);
    inet_ntop(at->ai_family, address, text, sizeof text);
    found.emplace_back(text);
  }
  freeaddrinfo(info);
  return found;
}

std::string UrlOf(const char* name, unsigned port) {
  return std::string("http://") + name + ":" + std::to_string(port) + "/stime.asp";
}

// Holds Winsock open for the whole test: servers local to a test body are destroyed before this
// member, so their sockets close before WSACleanup.
class PageFetchRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(winsock_.ready);
    if (AddressesOf("v6-dropped.test").empty())
      GTEST_SKIP() << "needs the private network of tests/harness/dark_routes.py";
  }
  Winsock winsock_;
};

TEST_F(PageFetchRaceTest, ANameIsReachedWhateverItsFirstAddressDoes) {
  for (const testing::DarkName& row : testing::kReachableDarkNames) {
    SCOPED_TRACE(row.name);
    // Checked first, since a different address order would let the fetch succeed without ever
    // meeting the bad address.
    ASSERT_EQ(AddressesOf(row.name), row.addresses);
    PageServer server(row.live == testing::Family::V4 ? AF_INET : AF_INET6);
    ASSERT_TRUE(server.Listening());
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(FetchPageText(UrlOf(row.name, server.Port()), kGenerous), u"page");
    const ULONGLONG took = GetTickCount64() - start;
    std::printf("[  MEASURE ] %s (first %s): page in %llu ms\n", row.name,
                row.addresses.front().c_str(), took);
    EXPECT_LT(took, kHangBoundMs);
    // Exactly one request may reach the server, however many connections the fetch tries.
    EXPECT_EQ(server.Served(), 1);
  }
}

TEST_F(PageFetchRaceTest, EveryAddressDroppedFailsAtTheTimeOut) {
  ASSERT_EQ(AddressesOf(testing::kAllDroppedName), testing::kAllDroppedAddresses);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(FetchPageText("http://all-dropped.test/stime.asp", 700ms), std::nullopt);
  const ULONGLONG took = GetTickCount64() - start;
  // The lower bound shows that the time-out of 700 ms ended the fetch, not an early error; 50 ms
  // are allowed for the coarse tick count.
  EXPECT_GE(took, 650u);
  EXPECT_LT(took, kHangBoundMs);
}

TEST_F(PageFetchRaceTest, LosingAttemptsLeaveNoHandleOpen) {
  PageServer v4(AF_INET), v6(AF_INET6);
  ASSERT_TRUE(v4.Listening() && v6.Listening());
  // A first fetch before counting, so handles opened once and then kept do not look like a leak.
  ASSERT_TRUE(FetchPageText(UrlOf("v6-dropped.test", v4.Port()), kGenerous));
  const DWORD handlesBefore = testing::OpenHandleCount();
  for (int pass = 0; pass < 8; ++pass) {
    // Each leaves an attempt to a dropped address still waiting when it wins.
    EXPECT_TRUE(FetchPageText(UrlOf("v6-dropped.test", v4.Port()), kGenerous));
    EXPECT_TRUE(FetchPageText(UrlOf("v4-dropped.test", v6.Port()), kGenerous));
    EXPECT_TRUE(FetchPageText(UrlOf("v6-refused.test", v4.Port()), kGenerous));
    EXPECT_FALSE(FetchPageText(UrlOf("all-dropped.test", 80), 300ms));
  }
  const DWORD handlesAfter = testing::OpenHandleCount();
  std::printf("[  MEASURE ] 32 fetches: handles %lu -> %lu\n", handlesBefore, handlesAfter);
  EXPECT_GT(handlesBefore, 0u);
  // Eight passes of four fetches: one handle left by each fetch would add 32, and one left by each
  // pass 8, both well past the allowance of 2.
  EXPECT_LE(handlesAfter, handlesBefore + 2);
}

}  // namespace
}  // namespace tamrel::win_host
