/*
 * Decides how a plain-http request travels, then sends it and hands back the response as a stream.
 * PlainRoute settles the destination and the full request text first, so a hop it declines can
 * still go through WinHTTP with its request unsent. OpenSocketHop resolves, connects and sends,
 * and SocketStream then owns the connection. One deadline bounds all of these steps and the reads
 * after them.
 */
#include "host/win/socket_hop.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "host/http_exchange.h"
#include "host/win/name_lookup.h"
#include "host/win/proxy_list.h"
#include "host/win/socket_connection.h"
#include "host/win/user_proxy.h"

namespace tamrel::win_host {
namespace {

// The response off the hop's connection; between reads the window's
// messages are dispatched (SocketConnection::Receive).
class SocketStream final : public HopStream {
 public:
  SocketStream(std::unique_ptr<SocketConnection> connection, ULONGLONG deadline)
      : connection_(std::move(connection)), deadline_(deadline) {}

  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    // Receive counts in int, so a larger buffer is filled only up to INT_MAX. Its 0 for an orderly
    // end passes through as 0, and -1 becomes nullopt.
    const int got = connection_->Receive(
        buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), deadline_);
    if (got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
  }

 private:
  std::unique_ptr<SocketConnection> connection_;
  ULONGLONG deadline_;
};

}  // namespace

std::optional<SocketRoute> PlainRoute(const std::wstring& url, const PageAddress& address,
                                      ULONGLONG deadline) {
  PageGet get;
  get.host = ToUtf8(address.host);
  get.port = address.port;
  get.target = ToUtf8(address.target);
  // A host or path that is not plain ASCII is WinHTTP's to escape.
  if (!IsSafeOnTheWire(get.host) || !IsSafeOnTheWire(get.target)) return std::nullopt;
  // Starts out direct; a proxy below replaces only where the socket connects, while `get` keeps
  // naming the page's host.
  SocketRoute route{address.host, address.port, {}};
  if (!IsLoopback(address.host)) {
    const ProxyChoice choice = UserProxyFor(url, deadline);
    const HttpProxy proxy = HttpProxyIn(choice.proxies);
    if (!proxy.readable) return std::nullopt;
    // The bypass list is matched against the page's host and port, not the proxy's.
    if (!proxy.host.empty() && !BypassesProxy(choice.bypass, address.host, address.port)) {
      route.host = proxy.host;
      route.port = proxy.port;
      get.toHttpProxy = true;
    }
  }
  // Built only now, because toHttpProxy decides the form of the request.
  std::optional<std::string> request = RequestText(get);
  if (!request || !IsSafeOnTheWire(ToUtf8(route.host)) || !CanResolve(route.host, route.port))
    return std::nullopt;
  route.request = std::move(*request);
  return route;
}

std::unique_ptr<HopStream> OpenSocketHop(const SocketRoute& route, ULONGLONG deadline) {
  auto connection = ConnectToFirst(Resolve(route.host, route.port, deadline), deadline);
  // Returning null here also destroys the connection, which closes its socket.
  if (!connection || !connection->SendAll(route.request, deadline)) return nullptr;
  return std::make_unique<SocketStream>(std::move(connection), deadline);
}

}  // namespace tamrel::win_host
