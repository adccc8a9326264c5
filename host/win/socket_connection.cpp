#include "host/win/socket_connection.h"

#include <algorithm>

#include "host/win/message_pump.h"

namespace tamrel::win_host {

WinsockUse::WinsockUse() {
  WSADATA data;
  ready_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockUse::~WinsockUse() {
  if (ready_) WSACleanup();
}

bool SocketConnection::Open(const Endpoint& endpoint, ULONGLONG deadline) {
  Close();
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.data());
  if (!event_) return false;
  socket_ = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return false;
  // Also makes the socket non-blocking.
  if (WSAEventSelect(socket_, event_.get(), FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0)
    return false;
  if (connect(socket_, address, static_cast<int>(endpoint.size())) == 0) return true;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
  while (!(seen_ & FD_CONNECT))
    if (!Await(deadline)) return false;
  return errors_[FD_CONNECT_BIT] == 0;
}

bool SocketConnection::SendAll(std::string_view bytes, ULONGLONG deadline) {
  while (!bytes.empty()) {
    const int sent = send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    seen_ &= ~FD_WRITE;
    while (!(seen_ & (FD_WRITE | FD_CLOSE)))
      if (!Await(deadline)) return false;
  }
  return true;
}

int SocketConnection::Receive(char* buffer, int size, ULONGLONG deadline) {
  for (;;) {
    if (GetTickCount64() >= deadline) return -1;
    const int got = recv(socket_, buffer, size, 0);
    if (got > 0) return PumpWaitingMessages() ? got : -1;
    if (got == 0) return 0;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    // FD_CLOSE comes once, after the last data; WSAEWOULDBLOCK past it
    // means nothing more will come.
    if (seen_ & FD_CLOSE) return errors_[FD_CLOSE_BIT] == 0 ? 0 : -1;
    if (!Await(deadline)) return -1;
  }
}

// Waits for the next network events and records them.
bool SocketConnection::Await(ULONGLONG deadline) {
  if (WaitPumping(event_.get(), deadline) != WaitEnd::Signalled) return false;
  WSANETWORKEVENTS events{};
  if (WSAEnumNetworkEvents(socket_, event_.get(), &events) != 0) return false;
  seen_ |= events.lNetworkEvents;
  for (int bit = 0; bit < FD_MAX_EVENTS; ++bit)
    if (events.lNetworkEvents & (1L << bit)) errors_[bit] = events.iErrorCode[bit];
  return true;
}

void SocketConnection::Close() {
  if (socket_ == INVALID_SOCKET) return;
  linger abort{1, 0};
  setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof(abort));
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
  seen_ = 0;
  std::fill(std::begin(errors_), std::end(errors_), 0);
  if (event_) ResetEvent(event_.get());
}

std::unique_ptr<SocketConnection> ConnectToFirst(const std::vector<Endpoint>& endpoints,
                                                 ULONGLONG deadline) {
  auto connection = std::make_unique<SocketConnection>();
  for (const Endpoint& endpoint : endpoints) {
    if (GetTickCount64() >= deadline) break;
    if (connection->Open(endpoint, deadline)) return connection;
  }
  return nullptr;
}

}  // namespace tamrel::win_host
