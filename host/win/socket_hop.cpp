/*
 * Plans a plain-http hop and then runs it. Planning builds the request, picks the page's host or
 * the user's proxy as the socket's peer, and gives nullopt, before a socket is opened, where the
 * hop does not suit this path. Running resolves, connects, sends and feeds what arrives to a
 * response reader, all under one deadline; a transport error gives a failed result.
 */
#include "host/win/socket_hop.h"

#include <vector>

#include "host/http_exchange.h"
#include "host/win/name_lookup.h"
#include "host/win/proxy_list.h"
#include "host/win/socket_connection.h"
#include "host/win/user_proxy.h"

namespace tamrel::win_host {
namespace {

constexpr int kReadChunk = 16 * 1024;

// Reads the response off `connection`, moving its bytes to the reader
// until it answers.
HopResult ReadResponse(const std::wstring& url, SocketConnection& connection, int followed,
                       ULONGLONG deadline) {
  ResponseReader reader;
  std::vector<char> buffer(kReadChunk);
  for (;;) {
    const int got = connection.Receive(buffer.data(), static_cast<int>(buffer.size()), deadline);
    if (got < 0) return HopResult::Failure();
    // An orderly end is handed to the reader too, since the end of the connection may be what
    // completes a body.
    const ResponseReader::Answer answer =
        got == 0 ? reader.Close() : reader.Feed({buffer.data(), static_cast<size_t>(got)});
    if (answer != ResponseReader::Answer::NeedMore)
      return HopResultOf(reader, answer, url, followed);
  }
}

}  // namespace

std::optional<SocketRoute> PlainRoute(const std::wstring& url, const PageAddress& address,
                                      ULONGLONG deadline) {
  PageGet get;
  get.host = ToUtf8(address.host);
  get.port = address.port;
  get.target = ToUtf8(address.target);
  // A host or path that is not plain ASCII is WinHTTP's to escape.
  if (!IsSafeOnTheWire(get.host) || !IsSafeOnTheWire(get.target)) return std::nullopt;
  SocketRoute route{address.host, address.port, {}};
  if (!IsLoopback(address.host)) {
    const ProxyChoice choice = UserProxyFor(url, deadline);
    const HttpProxy proxy = HttpProxyIn(choice.proxies);
    if (!proxy.readable) return std::nullopt;
    if (!proxy.host.empty() && !BypassesProxy(choice.bypass, address.host, address.port)) {
      // The socket goes to the proxy while `get` still names the page: for a page at host:80 and a
      // proxy at cache:3128, the route is cache:3128 and the request keeps host:80.
      route.host = proxy.host;
      route.port = proxy.port;
      get.toHttpProxy = true;
    }
  }
  // Comes after the proxy choice: toHttpProxy has to be set before the request is written, and the
  // host checked below may be the proxy's by now.
  std::optional<std::string> request = RequestText(get);
  if (!request || !IsSafeOnTheWire(ToUtf8(route.host)) || !CanResolve(route.host, route.port))
    return std::nullopt;
  route.request = std::move(*request);
  return route;
}

HopResult RunSocketHop(const std::wstring& url, const SocketRoute& route, int followed,
                       ULONGLONG deadline) {
  const auto connection = ConnectToFirst(Resolve(route.host, route.port, deadline), deadline);
  if (!connection || !connection->SendAll(route.request, deadline)) return HopResult::Failure();
  return ReadResponse(url, *connection, followed, deadline);
}

}  // namespace tamrel::win_host
