// Reading the proxy and bypass lists that the user's settings and
// WinHttpGetProxyForUrl give, in WinHTTP's forms, for a plain-http page
// that is sent over our own socket. Standard C++ only, for a table test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamrel::win_host {

// Where a proxy list ("[scheme=][http://]host[:port]" entries split by ';'
// or blanks) sends plain http: the first entry without a scheme or for
// "http", port 80 unless named; `host` empty when no entry is for http
// (direct). Not `readable` when such an entry does not read as a host and
// port, so that WinHTTP gets to read the list instead.
struct HttpProxy {
  bool readable = true;
  std::wstring host;  // lower case
  std::uint16_t port = 0;
};
HttpProxy HttpProxyIn(std::wstring_view proxies);

// Whether a bypass list (entries split by ';', ',' or blanks; '*' and '?'
// wildcards, matched without regard to case against the host or
// "host:port", optionally after "http://"; "<local>" for a name without a
// dot) lets `host`:`port` go direct.
bool BypassesProxy(std::wstring_view bypass, std::wstring_view host, std::uint16_t port);

}  // namespace tamrel::win_host
