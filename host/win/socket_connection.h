// A TCP connection for a plain-http hop: one non-blocking Winsock socket
// whose network events signal one event object, waited on while window
// messages are dispatched. Closing it (abortively: nothing of it lingers)
// ends whatever it had in progress.
#pragma once

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <memory>
#include <string_view>
#include <vector>

#include "host/win/name_lookup.h"
#include "host/win/win_handles.h"

namespace tamrel::win_host {

// Winsock for the length of one fetch.
class WinsockUse {
 public:
  WinsockUse();
  ~WinsockUse();
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
};

class SocketConnection {
 public:
  SocketConnection() = default;
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;
  ~SocketConnection() { Close(); }

  // Connects to whichever of `endpoints` answers first, racing them on
  // ConnectRace's schedule over one event object; the rest are closed.
  // False when every one failed, at the deadline, or on WM_QUIT.
  bool Open(const std::vector<Endpoint>& endpoints, ULONGLONG deadline);

  bool SendAll(std::string_view bytes, ULONGLONG deadline);

  // The next bytes into `buffer`: their count, 0 at an orderly end, -1 on
  // a reset, the deadline or WM_QUIT. Between reads the window's messages
  // are dispatched, however fast the bytes come.
  int Receive(char* buffer, int size, ULONGLONG deadline);

 private:
  bool Await(ULONGLONG deadline);
  void Record(const WSANETWORKEVENTS& events);
  void Close();

  OwnedHandle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  SOCKET socket_ = INVALID_SOCKET;
  long seen_ = 0;  // FD_ bits recorded so far
  int errors_[FD_MAX_EVENTS] = {};
};

// A connection to the first of `endpoints` to connect before the deadline
// (SocketConnection::Open); null when none does.
std::unique_ptr<SocketConnection> ConnectToFirst(const std::vector<Endpoint>& endpoints,
                                                 ULONGLONG deadline);

}  // namespace tamrel::win_host
