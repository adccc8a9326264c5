// One hop of the fetch through WinHTTP: an https page, and a plain one the
// socket path does not speak (a proxy list it cannot read, a name this
// Windows cannot look up cancellably, a non-ASCII address). WinHTTP frames
// the body; the request's fields are the exchange both platforms share
// (host/http_exchange.h), and the head as it came with the body after it
// go to the shared fetch loop (host/fetch_loop.h) like any other hop's.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "host/fetch_loop.h"
#include "host/win/page_url.h"
#include "host/win/winhttp_request.h"

namespace tamrel::win_host {

// GET `address` (which `url` names) in `session`, which must outlive the
// stream; null when the request cannot be sent or its head does not come.
// Every handle it opens is closed, and waited for, with the stream.
std::unique_ptr<HopStream> OpenWinHttpHop(WinHttpSession& session, const std::wstring& url,
                                          const PageAddress& address, ULONGLONG deadline);

}  // namespace tamrel::win_host
