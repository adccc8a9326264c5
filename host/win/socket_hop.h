// One plain-http hop over our own socket (socket_connection.h): the
// request and the reading of the response are the exchange both platforms
// share (host/http_exchange.h); this only moves the bytes.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>

#include "host/win/hop_result.h"
#include "host/win/page_url.h"

namespace tamrel::win_host {

// Where a plain hop's socket connects (the page's host, or a proxy), and
// what it sends there.
struct SocketRoute {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::string request;  // in absolute form for a proxy
};

// How a plain-http hop to `address` (which `url` names) goes: directly or
// to an HTTP proxy of the user's settings (loopback always directly); or
// nullopt, for WinHTTP, where this path does not speak what it would need.
std::optional<SocketRoute> PlainRoute(const std::wstring& url, const PageAddress& address,
                                      ULONGLONG deadline);

// GET `url` over `route`; `followed` redirects came before it. Needs
// Winsock started. The socket is closed however the hop ends.
HopResult RunSocketHop(const std::wstring& url, const SocketRoute& route, int followed,
                       ULONGLONG deadline);

}  // namespace tamrel::win_host
