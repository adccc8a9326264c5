// Serving a route of tests/host/fetch_routes.h on a LoopbackHttpServer:
// for the Linux fetch test, and for hostile_server, which serves them to
// the Windows fetch under Wine. POSIX; test support only.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tests/host/fetch_routes.h"
#include "tests/linux/support/loopback_http_server.h"

namespace tamrel::testing {

// Every byte past ASCII as %XX.
inline std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Each hop's path is served as it stands and, when `suffix` is given, with
// that after it, raw or escaped as a client may send it.
inline void ServeRoute(LoopbackHttpServer& server, const FetchRoute& route,
                       std::string_view suffix = {}) {
  const std::string origin = server.Url("");
  for (const RouteHop& hop : route.hops) {
    Script script;
    for (std::string piece : hop.pieces) {
      for (std::size_t at = piece.find(kOrigin); at != std::string::npos; at = piece.find(kOrigin))
        piece.replace(at, kOrigin.size(), origin);
      if (!script.empty())
        script.emplace_back(std::in_place_type<Pause>, std::chrono::milliseconds(50));
      script.emplace_back(std::in_place_type<Send>, std::move(piece));
    }
    if (hop.holds) {
      script.emplace_back(std::in_place_type<HoldForever>);
    } else {
      script.emplace_back(std::in_place_type<CloseConnection>);
    }
    if (!suffix.empty()) {
      server.Handle(hop.path + std::string(suffix), script);
      server.Handle(hop.path + Escaped(suffix), script);
    }
    server.Handle(hop.path, std::move(script));
  }
}

}  // namespace tamrel::testing
