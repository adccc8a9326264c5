// The time page's HTTP GET on Windows: the fetch loop both platforms
// share (host/fetch_loop.h) over plain http on our own Winsock socket, or
// https through WinHTTP in asynchronous mode; with the system's proxy
// settings.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/fetch_policy.h"

namespace tamrel::win_host {

// GET `url` (http or https) and return the body as text (DecodePageBody),
// or nullopt on any failure: a bad address, no connection, a response that
// is not HTTP/1.x, a head over FetchPolicy::kHeadCap, a status FetchPolicy
// does not take as the page, a declared length it would not read, a body
// shorter than its Content-Length or cut by the connection, a body over
// FetchPolicy::kBodyCap after gzip (reading stops as soon as it crosses),
// a content coding not asked for, a redirect FetchPolicy::MayFollow
// refuses, or `timeout` passing.
//
// `timeout` bounds the whole request, proxy lookup, connecting and every
// redirect included. Sends Cache-Control: no-cache and Pragma: no-cache,
// and Accept-Encoding for exactly the codings it decodes (gzip and
// deflate, by the shared content decoder on either path). Proxies: the user's settings,
// auto-detection and PAC scripts, as WinHTTP resolves them; a plain-http page goes to an HTTP proxy
// in absolute form, and through WinHTTP where the settings name something else.
//
// Synchronous for the caller, on the window's thread, which keeps
// dispatching window messages meanwhile. A handler run from there may end
// the process (Esc); a WM_QUIT abandons the request. However the call
// ends, every socket and handle it opened is closed before it returns
// (WinHTTP's handles also waited for).
std::optional<std::u16string> FetchPageText(
    std::string_view url, std::chrono::milliseconds timeout = FetchPolicy::kTimeout);

}  // namespace tamrel::win_host
