// The time page's HTTP GET on Linux: the fetch loop both platforms share
// (host/fetch_loop.h) over Qt Network's sockets.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/fetch_policy.h"
#include "host/linux/proxy_source.h"

namespace tamrel::linux_host {

// GET `url` (http or https) and return the body as text (DecodePageBody),
// or nullopt on any failure: a bad address, no connection, the time-out,
// a response that is not well-formed HTTP/1.x (no status line included),
// a head over FetchPolicy::kHeadCap or 100 fields, a status FetchPolicy
// does not take as the page, a body cut short of its length or framing, a
// body over FetchPolicy::kBodyCap after gzip or deflate decoding (given up
// as soon as it crosses), or a redirect FetchPolicy::MayFollow refuses. https needs Qt's TLS
// backend; without it an https address fails.
//
// The whole request, connect and every redirect included, is bounded by
// `timeout`. The call is synchronous for its caller but runs a local event
// loop while it waits, so the window keeps painting and seeing keys; a
// handler run from that loop may call it again (each call owns its own
// socket). Nothing is read from or stored in a cache, and the request asks
// every cache on the way for a fresh answer. Each call opens one
// connection per hop and closes it before returning.
//
// `proxies` says which proxy each hop goes through (the program gives the
// system's settings, SystemProxies). An HTTP proxy gets http requests in
// absolute form and carries https through CONNECT; SOCKS5 works for both.
//
// Needs a QCoreApplication, and `proxies` must outlive the call (nothing
// run from the local loop may delete it).
std::optional<std::u16string> FetchPageText(
    const ProxySource& proxies, std::string_view url,
    std::chrono::milliseconds timeout = FetchPolicy::kTimeout);

}  // namespace tamrel::linux_host
