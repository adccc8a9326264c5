// One plain-http hop over our own socket (socket_connection.h): the
// request is the exchange both platforms share (host/http_exchange.h), and
// the response's bytes go to the shared fetch loop (host/fetch_loop.h).
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <optional>
#include <string>

#include "host/fetch_loop.h"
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

// Connects over `route` and sends its request; null when either fails.
// Needs Winsock started. The socket is closed with the stream.
std::unique_ptr<HopStream> OpenSocketHop(const SocketRoute& route, ULONGLONG deadline);

}  // namespace tamrel::win_host
