// The proxy and bypass lists as Windows hands them over: which entry
// carries plain http, and which hosts go past it.
#include "host/win/proxy_list.h"

#include <gtest/gtest.h>

namespace tamrel::win_host {
namespace {

// Walks a table through HttpProxyIn and keeps two outcomes apart: a readable list with an empty
// host means a direct connection, while readable false means no answer could be taken from the
// list.
TEST(ProxyListTest, TakesTheFirstEntryForPlainHttp) {
  struct Row {
    std::wstring_view list;
    bool readable;
    std::wstring_view host;  // empty: direct
    std::uint16_t port;
  };
  // In "https=secure:443;http=plain:8080" the https entry is passed over, giving plain and 8080.
  // Without a port the answer is 80. Port 0 and 65536, one past what 16 bits hold, make the list
  // unreadable.
  const Row rows[] = {
      {L"", true, L"", 0},
      {L"proxy:3128", true, L"proxy", 3128},
      {L"Proxy.Example", true, L"proxy.example", 80},
      {L"http://proxy:8080/", true, L"proxy", 8080},
      {L"https=secure:443;http=plain:8080", true, L"plain", 8080},
      {L"  first:1 ; second:2", true, L"first", 1},
      {L"socks=socks:1080", true, L"", 0},  // nothing for http: direct
      {L"https=secure:443", true, L"", 0},
      {L"[::1]:8080", true, L"[::1]", 8080},
      {L"[::1]", true, L"[::1]", 80},
      {L"proxy:0", false, L"", 0},
      {L"proxy:65536", false, L"", 0},
      {L"proxy:80x", false, L"", 0},
      {L"socks://proxy:1080", false, L"", 0},
      {L"http=", false, L"", 0},  // left to WinHTTP
  };
  for (const Row& row : rows) {
    const HttpProxy proxy = HttpProxyIn(row.list);
    SCOPED_TRACE(::testing::Message() << std::string(row.list.begin(), row.list.end()));
    EXPECT_EQ(proxy.readable, row.readable);
    // Host and port carry no promise once the list is unreadable, so they stay unchecked.
    if (!row.readable) continue;
    EXPECT_EQ(proxy.host, row.host);
    // A direct row's port of 0 is only filler.
    if (!row.host.empty()) {
      EXPECT_EQ(proxy.port, row.port);
    }
  }
}

TEST(ProxyListTest, BypassListMatchesHostsWithWildcards) {
  struct Row {
    std::wstring_view bypass;
    std::wstring_view host;
    std::uint16_t port;
    bool bypassed;
  };
  const Row rows[] = {
      {L"", L"www.time.ac.cn", 80, false},
      {L"<local>", L"intranet", 80, true},
      {L"<local>", L"www.time.ac.cn", 80, false},
      {L"*.ac.cn", L"WWW.Time.AC.cn", 80, true},
      {L"*.ac.cn", L"ac.cn", 80, false},
      {L"10.*;*.example", L"10.1.2.3", 80, true},
      {L"foo, *.example", L"a.example", 80, true},
      {L"www.time.ac.cn:8080", L"www.time.ac.cn", 80, false},
      {L"www.time.ac.cn:8080", L"www.time.ac.cn", 8080, true},
      {L"http://*.cn", L"www.time.ac.cn", 80, true},
      {L"https://*.cn", L"www.time.ac.cn", 80, false},  // for another scheme
      {L"w?w.time.ac.cn", L"www.time.ac.cn", 80, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::string(row.bypass.begin(), row.bypass.end()));
    EXPECT_EQ(BypassesProxy(row.bypass, row.host, row.port), row.bypassed);
  }
}

}  // namespace
}  // namespace tamrel::win_host
