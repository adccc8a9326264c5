// One GET, driven from the window's thread, which keeps dispatching window
// messages while it waits: hop after hop, each over our own socket
// (socket_hop.h) or through WinHTTP (winhttp_hop.h), until one gives the
// page or the fetch fails.
#include "host/win/page_fetch.h"

#include <windows.h>

#include "host/page_decode.h"
#include "host/win/hop_result.h"
#include "host/win/page_url.h"
#include "host/win/socket_connection.h"
#include "host/win/socket_hop.h"
#include "host/win/winhttp_hop.h"

namespace tamrel::win_host {

std::optional<std::u16string> FetchPageText(std::string_view url,
                                            std::chrono::milliseconds timeout) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  const WinsockUse winsock;
  WinHttpSession session;
  std::wstring current = Widen(url);
  for (int followed = 0;; ++followed) {
    const std::optional<PageAddress> address = CrackPageUrl(current);
    if (!address) return std::nullopt;
    std::optional<SocketRoute> route;
    if (!address->secure && winsock.Ready()) route = PlainRoute(current, *address, deadline);
    HopResult hop = route ? RunSocketHop(current, *route, followed, deadline)
                          : RunWinHttpHop(session, current, *address, followed, deadline);
    switch (hop.end) {
      case HopResult::End::Page:
        return DecodePageBody(hop.body, hop.contentType);
      case HopResult::End::Redirect:
        current = std::move(hop.next);
        continue;
      case HopResult::End::Failed:
        return std::nullopt;
    }
  }
}

}  // namespace tamrel::win_host
