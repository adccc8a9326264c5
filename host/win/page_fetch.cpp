// The fetch's transport on Windows, driven from the window's thread, which
// keeps dispatching window messages while it waits: each hop over our own
// socket (socket_hop.h) or through WinHTTP (winhttp_hop.h); the hops
// themselves are host/fetch_loop.h's.
#include "host/win/page_fetch.h"

#include <windows.h>

#include <algorithm>

#include "host/fetch_loop.h"
#include "host/win/page_url.h"
#include "host/win/socket_connection.h"
#include "host/win/socket_hop.h"
#include "host/win/winhttp_hop.h"

namespace tamrel::win_host {
namespace {

// The fetch's deadline in GetTickCount64's terms, which every wait here takes.
ULONGLONG TickDeadline(FetchDeadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(left.count(), 0));
}

// Winsock and a WinHTTP session for the length of one fetch.
class WinTransport final : public FetchTransport {
 public:
  std::optional<WebAddress> Parse(std::string_view url) override {
    const std::optional<PageAddress> address = CrackPageUrl(Widen(url));
    if (!address) return std::nullopt;
    return WebAddress{address->secure ? "https" : "http", Narrow(address->host)};
  }

  std::optional<std::string> Resolve(std::string_view base, std::string_view location) override {
    const std::optional<std::wstring> target = CombineUrl(Widen(base), Widen(location));
    if (!target) return std::nullopt;
    return ToUtf8(*target);
  }

  std::unique_ptr<HopStream> Open(std::string_view url, FetchDeadline deadline) override {
    const std::wstring wide = Widen(url);
    const std::optional<PageAddress> address = CrackPageUrl(wide);
    if (!address) return nullptr;
    const ULONGLONG ticks = TickDeadline(deadline);
    if (!address->secure && winsock_.Ready()) {
      if (const std::optional<SocketRoute> route = PlainRoute(wide, *address, ticks))
        return OpenSocketHop(*route, ticks);
    }
    return OpenWinHttpHop(session_, wide, *address, ticks);
  }

 private:
  WinsockUse winsock_;
  WinHttpSession session_;
};

}  // namespace

std::optional<std::u16string> FetchPageText(std::string_view url,
                                            std::chrono::milliseconds timeout) {
  WinTransport transport;
  return FetchPage(transport, url, timeout);
}

}  // namespace tamrel::win_host
