// One command to hostile_server's control port (TAMREL_HOSTILE_CONTROL,
// set by e2e_win.py), for the Windows tests it serves: its whole answer,
// or nothing without the port. Needs Winsock started. Test support only.
#pragma once

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstdlib>
#include <string>

namespace tamrel::testing {

inline std::string ServerControl(const std::string& command) {
  const char* port = std::getenv("TAMREL_HOSTILE_CONTROL");
  if (!port) return {};
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string line = command + "\n";
    send(s, line.data(), static_cast<int>(line.size()), 0);
    char chunk[1024];
    for (int got; (got = recv(s, chunk, sizeof chunk, 0)) > 0;)
      reply.append(chunk, static_cast<size_t>(got));
  }
  closesocket(s);
  return reply;
}

}  // namespace tamrel::testing
