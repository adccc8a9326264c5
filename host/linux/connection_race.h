// Connecting to a host name over Qt's sockets on this thread, by racing its
// addresses on the schedule of host/connect_race.h: a network that drops
// one family's packets costs a quarter of a second, not the whole fetch.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/connect_race.h"

namespace tamrel::linux_host {

// A socket goes with its owner, whatever path it ended on. Used only from
// outside the socket's own signals, so a plain delete is safe.
struct SocketDeleter {
  void operator()(QTcpSocket* socket) const {
    socket->disconnect();  // no handler of ours may run from the abort
    socket->abort();
    delete socket;
  }
};
using SocketPtr = std::unique_ptr<QTcpSocket, SocketDeleter>;

// One race, from the name lookup to the first connected socket. The lookup
// runs on Qt's lookup threads, so this thread's event loop goes on; its
// result is dropped if the race is destroyed first. Every callback comes
// from this thread's event loop (or from Start itself, for a loss found at
// once); none may destroy the race.
class ConnectionRace {
 public:
  // A new, unconnected socket for one attempt (a QSslSocket for TLS).
  using NewSocket = std::function<SocketPtr()>;
  // The first socket to connect, with no handler of the race's left on it.
  using OnWon = std::function<void(SocketPtr)>;
  // The name has no address, or every attempt failed.
  using OnLost = std::function<void()>;

  ConnectionRace(NewSocket newSocket, OnWon onWon, OnLost onLost);
  ConnectionRace(const ConnectionRace&) = delete;
  ConnectionRace& operator=(const ConnectionRace&) = delete;
  ~ConnectionRace();  // closes every attempt still open

  void Start(const QString& host, quint16 port);

 private:
  using Millis = ConnectRace::Millis;

  struct Attempt {
    QHostAddress address;
    SocketPtr socket;
    bool failed = false;
  };

  void OnLookedUp(const QList<QHostAddress>& addresses);
  void StartDue();
  void StartAttempt(std::size_t index);
  void OnAttemptConnected(std::size_t index);
  void OnAttemptFailed(std::size_t index);
  void ArmTimer();
  void CloseFailed();
  static Millis Now();

  NewSocket newSocket_;
  OnWon onWon_;
  OnLost onLost_;
  quint16 port_ = 0;
  int lookupId_ = -1;
  std::vector<Attempt> attempts_;  // in the resolver's order
  std::optional<ConnectRace> race_;
  bool over_ = false;
  QObject context_;  // the receiver of every signal the race waits for
  QTimer next_;      // when the next attempt falls due
};

}  // namespace tamrel::linux_host
