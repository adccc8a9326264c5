/*
 * Connects one socket out of several candidate addresses, then sends and receives over it without
 * blocking the window's thread. Open lends the connection's event to a WinsockRace, lets
 * RunSocketRace drive it, and takes over the winner's socket together with the events already read
 * from it. After that, SendAll and Receive try the socket call first and turn to Await only on
 * WSAEWOULDBLOCK. Await passes what it reads to Record, and the two loops decide from the bits and
 * errors gathered there.
 */
#include "host/win/socket_connection.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "host/connect_race.h"
#include "host/win/message_pump.h"
#include "host/win/socket_race.h"

namespace tamrel::win_host {
namespace {

// Linger on with a timeout of zero makes closesocket reset the connection and drop unsent data at
// once, instead of finishing the close in the background.
void CloseAbortively(SOCKET socket) {
  linger abort{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof(abort));
  closesocket(socket);
}

// The race's sockets, by the resolver's index; all but the one taken are
// closed however the race ends.
class Attempts {
 public:
  explicit Attempts(size_t count) : sockets_(count, INVALID_SOCKET) {}
  Attempts(const Attempts&) = delete;
  Attempts& operator=(const Attempts&) = delete;
  ~Attempts() {
    for (size_t i = 0; i < sockets_.size(); ++i) Close(i);
  }

  size_t Count() const { return sockets_.size(); }
  SOCKET& operator[](size_t i) { return sockets_[i]; }
  // Leaves INVALID_SOCKET behind, which Close skips. The winner thus survives the destructor, and
  // closing a slot twice does nothing.
  SOCKET Take(size_t i) { return std::exchange(sockets_[i], INVALID_SOCKET); }
  void Close(size_t i) {
    if (sockets_[i] != INVALID_SOCKET) CloseAbortively(Take(i));
  }

 private:
  std::vector<SOCKET> sockets_;
};

using Start = RaceSockets::Start;

// Starts connecting `into` a new socket to `endpoint`, its network events
// signalling `event`.
Start StartSocket(const Endpoint& endpoint, HANDLE event, SOCKET& into) {
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.data());
  // Stored in the caller's slot before the later steps can fail, so that the race's Close or the
  // destructor of Attempts still finds the socket.
  into = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (into == INVALID_SOCKET) return Start::Failed;
  // Also makes the socket non-blocking.
  if (WSAEventSelect(into, event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0)
    return Start::Failed;
  if (connect(into, address, static_cast<int>(endpoint.size())) == 0) return Start::Connected;
  // WSAEWOULDBLOCK is the normal answer of a non-blocking connect; the outcome arrives later as
  // FD_CONNECT.
  return WSAGetLastError() == WSAEWOULDBLOCK ? Start::Pending : Start::Failed;
}

// The race over real sockets, all signalling `event`.
class WinsockRace final : public RaceSockets {
 public:
  WinsockRace(const std::vector<Endpoint>& endpoints, HANDLE event)
      : endpoints_(endpoints), event_(event), attempts_(endpoints.size()) {}

  Start StartAttempt(size_t index) override {
    return StartSocket(endpoints_[index], event_, attempts_[index]);
  }
  WaitEnd Wait(ULONGLONG wakeAt) override { return WaitPumping(event_, wakeAt); }
  void ResetSignal() override { ResetEvent(event_); }
  std::optional<WSANETWORKEVENTS> TakeEvents(size_t index) override {
    WSANETWORKEVENTS events{};
    // No event handle here: it would be reset over the other attempts' records.
    if (WSAEnumNetworkEvents(attempts_[index], nullptr, &events) != 0) return std::nullopt;
    return events;
  }
  void Close(size_t index) override { attempts_.Close(index); }
  ULONGLONG Now() override { return GetTickCount64(); }

  SOCKET Take(size_t index) { return attempts_.Take(index); }

 private:
  // Both the list and the event are borrowed and must outlive the race; in SocketConnection::Open
  // they belong to the caller and the connection.
  const std::vector<Endpoint>& endpoints_;
  HANDLE event_;
  Attempts attempts_;
};

// Keeps the order of `endpoints`, since the race's indexes are used for both lists.
std::vector<AddressFamily> FamiliesOf(const std::vector<Endpoint>& endpoints) {
  std::vector<AddressFamily> families;
  for (const Endpoint& endpoint : endpoints)
    families.push_back(reinterpret_cast<const sockaddr*>(endpoint.data())->sa_family == AF_INET6
                           ? AddressFamily::IPv6
                           : AddressFamily::IPv4);
  return families;
}

}  // namespace

WinsockUse::WinsockUse() {
  WSADATA data;
  ready_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockUse::~WinsockUse() {
  // Only a successful WSAStartup may be balanced by a WSACleanup.
  if (ready_) WSACleanup();
}

bool SocketConnection::Open(const std::vector<Endpoint>& endpoints, ULONGLONG deadline) {
  Close();
  if (!event_) return false;
  WinsockRace sockets(endpoints, event_.get());
  const std::optional<RaceWinner> winner = RunSocketRace(sockets, FamiliesOf(endpoints), deadline);
  if (!winner) return false;
  socket_ = sockets.Take(winner->index);
  // Reading the winner's events cleared them in Winsock. An FD_CLOSE that came along with
  // FD_CONNECT would not be reported again, and Receive would wait for it until the deadline.
  Record(winner->events);
  return true;  // the losers are closed on the way out
}

bool SocketConnection::SendAll(std::string_view bytes, ULONGLONG deadline) {
  while (!bytes.empty()) {
    const int sent = send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent > 0) {
      // A send may take only part: of 300 bytes with 200 taken, the last 100 go round again.
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    // Winsock signals FD_WRITE again only after a send has failed with WSAEWOULDBLOCK, so the bit
    // from before says nothing now. Only Record sets bits, so an event arriving meanwhile is still
    // there for Await to read.
    seen_ &= ~FD_WRITE;
    while (!(seen_ & (FD_WRITE | FD_CLOSE)))
      if (!Await(deadline)) return false;
  }
  return true;
}

int SocketConnection::Receive(char* buffer, int size, ULONGLONG deadline) {
  for (;;) {
    // Checked before every recv, so that a peer sending without pause cannot carry the read past
    // the deadline.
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
  // With a single socket left, the event can be passed here: Winsock resets it and clears the
  // record in one step, so no event falls between the two.
  if (WSAEnumNetworkEvents(socket_, event_.get(), &events) != 0) return false;
  Record(events);
  return true;
}

// Bits add up over the connection's life, while an error is overwritten only when its own event
// comes. FD_CLOSE is bit 5, so its error lands in errors_[5].
void SocketConnection::Record(const WSANETWORKEVENTS& events) {
  seen_ |= events.lNetworkEvents;
  for (int bit = 0; bit < FD_MAX_EVENTS; ++bit)
    if (events.lNetworkEvents & (1L << bit)) errors_[bit] = events.iErrorCode[bit];
}

void SocketConnection::Close() {
  if (socket_ == INVALID_SOCKET) return;
  // The record and the event are cleared as well, so that nothing from this socket is taken for
  // news of the next one.
  CloseAbortively(std::exchange(socket_, INVALID_SOCKET));
  seen_ = 0;
  std::fill(std::begin(errors_), std::end(errors_), 0);
  if (event_) ResetEvent(event_.get());
}

std::unique_ptr<SocketConnection> ConnectToFirst(const std::vector<Endpoint>& endpoints,
                                                 ULONGLONG deadline) {
  auto connection = std::make_unique<SocketConnection>();
  if (!connection->Open(endpoints, deadline)) return nullptr;
  return connection;
}

}  // namespace tamrel::win_host
