// One hop of the fetch through WinHTTP: an https page, and a plain one the
// socket path does not speak (a proxy list it cannot read, a name this
// Windows cannot look up cancellably, a non-ASCII address). WinHTTP frames
// the response; the request's fields and the reading of the response are
// the exchange both platforms share (host/http_exchange.h).
#pragma once

#include <windows.h>

#include <string>

#include "host/win/hop_result.h"
#include "host/win/page_url.h"
#include "host/win/winhttp_request.h"

namespace tamrel::win_host {

// GET `address` (which `url` names) in `session`; `followed` redirects
// came before it. Every handle it opens is closed, and waited for, before
// it returns.
HopResult RunWinHttpHop(WinHttpSession& session, const std::wstring& url,
                        const PageAddress& address, int followed, ULONGLONG deadline);

}  // namespace tamrel::win_host
