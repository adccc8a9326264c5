#include "host/win/socket_hop.h"

#include <vector>

#include "host/content_decoder.h"
#include "host/fetch_policy.h"
#include "host/http_response_parser.h"
#include "host/win/name_lookup.h"
#include "host/win/proxy_list.h"
#include "host/win/socket_connection.h"
#include "host/win/user_proxy.h"

namespace tamrel::win_host {
namespace {

constexpr int kReadChunk = 16 * 1024;

// FetchPolicy's bounds on what is taken off the wire.
ResponseLimits FetchLimits() {
  ResponseLimits limits;
  limits.maxHeadBytes = FetchPolicy::kHeadCap;
  limits.maxBodyBytes = FetchPolicy::kWireBodyCap;
  return limits;
}

bool IsSafeOnTheWire(std::wstring_view text) {
  for (const wchar_t c : text)
    if (c <= 0x20 || c >= 0x7F) return false;
  return !text.empty();
}

// The whole request. Accept-Encoding names exactly what ContentDecoder
// takes.
std::string RequestFor(const PageAddress& address, const SocketRoute& route) {
  std::string host = Narrow(address.host);
  if (host.find(':') != std::string::npos && host.front() != '[') {
    host.insert(host.begin(), '[');
    host.push_back(']');
  }
  if (address.port != 80) host.append(":").append(std::to_string(address.port));
  std::string request = "GET ";
  if (route.viaProxy) request.append("http://").append(host);
  request.append(Narrow(address.target)).append(" HTTP/1.1\r\nHost: ").append(host);
  request.append(
      "\r\nUser-Agent: Tamrel/1.00\r\nAccept: */*\r\n"
      "Accept-Encoding: gzip, deflate\r\n"
      "Cache-Control: no-cache\r\nPragma: no-cache\r\n"
      "Connection: close\r\n\r\n");
  return request;
}

// A page to read (with its decoder), a hop to follow, or a failure, on the
// head alone; `decoder` is set for a page.
HopResult OnHead(const std::wstring& url, const ResponseHead& head, int followed,
                 std::optional<ContentDecoder>& decoder) {
  switch (FetchPolicy::ForStatus(head.status)) {
    case FetchPolicy::Answer::Page: {
      const std::string encoding = head.JoinedField("content-encoding");
      decoder = ContentDecoder::ForEncoding(encoding);
      if (!decoder || !FetchPolicy::MayReadDeclared(head.Field("content-length"), !encoding.empty()))
        return HopResult::Failure();
      return HopResult::WithPage({}, std::string(head.Field("content-type").value_or("")));
    }
    case FetchPolicy::Answer::Redirect: {
      auto next = RedirectTarget(url, Widen(head.Field("location").value_or("")), followed);
      return next ? HopResult::RedirectTo(std::move(*next)) : HopResult::Failure();
    }
    case FetchPolicy::Answer::Failure:
      break;
  }
  return HopResult::Failure();
}

// Reads the response off `connection` through the parser and the decoder.
HopResult ReadResponse(const std::wstring& url, SocketConnection& connection, int followed,
                       ULONGLONG deadline) {
  HttpResponseParser parser(FetchLimits());
  std::optional<ContentDecoder> decoder;
  HopResult page;
  std::vector<char> buffer(kReadChunk);
  for (;;) {
    const int got = connection.Receive(buffer.data(), static_cast<int>(buffer.size()), deadline);
    if (got < 0) return HopResult::Failure();
    const HttpResponseParser::Progress progress =
        got == 0 ? parser.Close() : parser.Feed({buffer.data(), static_cast<size_t>(got)});
    if (!decoder) {
      if (!parser.Head()) {
        if (progress == HttpResponseParser::Progress::NeedMore && got > 0) continue;
        return HopResult::Failure();
      }
      page = OnHead(url, *parser.Head(), followed, decoder);
      if (page.end != HopResult::End::Page) return page;
    }
    if (progress == HttpResponseParser::Progress::Failed ||
        !decoder->Append(parser.TakeBody(), page.body, FetchPolicy::kBodyCap))
      return HopResult::Failure();
    if (progress == HttpResponseParser::Progress::Complete)
      return decoder->Finish() ? std::move(page) : HopResult::Failure();
    if (got == 0) return HopResult::Failure();
  }
}

}  // namespace

std::optional<SocketRoute> PlainRoute(const std::wstring& url, const PageAddress& address,
                                      ULONGLONG deadline) {
  if (!IsSafeOnTheWire(address.host) || !IsSafeOnTheWire(address.target)) return std::nullopt;
  SocketRoute route{address.host, address.port, false};
  if (!IsLoopback(address.host)) {
    const ProxyChoice choice = UserProxyFor(url, deadline);
    const HttpProxy proxy = HttpProxyIn(choice.proxies);
    if (!proxy.readable) return std::nullopt;
    if (!proxy.host.empty() && !BypassesProxy(choice.bypass, address.host, address.port)) {
      route.host = proxy.host;
      route.port = proxy.port;
      route.viaProxy = true;
    }
  }
  if (!IsSafeOnTheWire(route.host) || !CanResolve(route.host, route.port)) return std::nullopt;
  return route;
}

HopResult RunSocketHop(const std::wstring& url, const PageAddress& address,
                       const SocketRoute& route, int followed, ULONGLONG deadline) {
  const auto connection = ConnectToFirst(Resolve(route.host, route.port, deadline), deadline);
  if (!connection || !connection->SendAll(RequestFor(address, route), deadline))
    return HopResult::Failure();
  return ReadResponse(url, *connection, followed, deadline);
}

}  // namespace tamrel::win_host
