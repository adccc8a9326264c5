// The hostile servers as a program of their own, for a test that cannot
// link them (the Windows fetch under Wine). It prints "CONTROL <port>" and
// then takes one command per connection to that loopback port:
//   list          every case, one "<name> fails|long" line each, then "end"
//   case <name>   makes a fresh server hostile that way; answers its port
//   sound         a fresh sound server; answers its port
//   requests      the heads of the requests the last server took, in order,
//                 each ending in an empty line
//   route <name> [<suffix>]  a fresh server serving that route of
//                 tests/host/fetch_routes.h, each path also with the suffix
//                 after it; answers its port
// Test support only: runs in the tests' sandbox, on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/hostile/hostile_cases.h"
#include "tests/linux/support/route_serving.h"

namespace tamrel::testing {
namespace {

using namespace std::chrono_literals;

const ServerLimits kLimits{600s, 4096};

const std::vector<FetchRoute>& Routes() {
  static const std::vector<FetchRoute> routes = FetchRoutes();
  return routes;
}

struct Servers {
  std::unique_ptr<LoopbackHttpServer> http;

  std::string Run(const std::string& command) {
    if (command == "list") {
      std::string out;
      for (const HostileCase& c : HostileCases())
        out += std::string(c.name) + (c.expect == Expect::Fails ? " fails\n" : " long\n");
      return out + "end\n";
    }
    if (command == "requests") {
      std::string out;
      if (http)
        for (const ReceivedRequest& request : http->Requests()) out += request.head + "\r\n\r\n";
      return out;
    }
    http.reset();
    http = std::make_unique<LoopbackHttpServer>(0, kLimits);
    if (command == "sound") {
      http->Handle(std::string(kPagePath), GoodReply());
      return std::to_string(http->Port()) + "\n";
    }
    const std::string name = command.substr(command.find(' ') + 1);
    if (command.starts_with("route ")) {
      const std::size_t space = name.find(' ');
      const std::string suffix = space == std::string::npos ? "" : name.substr(space + 1);
      for (const FetchRoute& route : Routes()) {
        if (route.name != name.substr(0, space)) continue;
        ServeRoute(*http, route, suffix);
        return std::to_string(http->Port()) + "\n";
      }
      return "unknown\n";
    }
    for (const HostileCase& c : HostileCases()) {
      if (name != c.name) continue;
      c.arrange(*http);
      return std::to_string(http->Port()) + "\n";
    }
    return "unknown\n";
  }
};

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (line.size() < 256 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int Serve() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  std::printf("CONTROL %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);
  Servers servers;
  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const std::string reply = servers.Run(ReadLine(client));
    (void)!write(client, reply.data(), reply.size());
    close(client);
  }
}

}  // namespace
}  // namespace tamrel::testing

int main() { return tamrel::testing::Serve(); }
