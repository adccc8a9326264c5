/*
 * One list of addresses feeds two records that share an index: attempts_ holds the sockets, race_
 * holds the schedule that says which index is due. StartDue is the one place that opens sockets,
 * closes failed ones and reports a loss; the timer brings control back to it. A failure only marks
 * its attempt and rearms that timer, while a connection settles the race at once. over_ is set
 * before either outcome callback, so at most one of them is called.
 */
#include "host/linux/connection_race.h"

#include <QAbstractSocket>
#include <QHostInfo>
#include <chrono>
#include <utility>

namespace tamrel::linux_host {
namespace {

std::optional<AddressFamily> FamilyOf(const QHostAddress& address) {
  switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
      return AddressFamily::IPv4;
    case QAbstractSocket::IPv6Protocol:
      return AddressFamily::IPv6;
    default:
      return std::nullopt;
  }
}

}  // namespace

ConnectionRace::ConnectionRace(NewSocket newSocket, OnWon onWon, OnLost onLost)
    : newSocket_(std::move(newSocket)), onWon_(std::move(onWon)), onLost_(std::move(onLost)) {
  next_.setSingleShot(true);
  next_.setTimerType(Qt::PreciseTimer);  // a coarse one may be late by a twentieth
  QObject::connect(&next_, &QTimer::timeout, &context_, [this] { StartDue(); });
}

ConnectionRace::~ConnectionRace() {
  if (lookupId_ != -1) QHostInfo::abortHostLookup(lookupId_);
  attempts_.clear();
}

void ConnectionRace::Start(const QString& host, quint16 port) {
  port_ = port;
  const QHostAddress numeric(host);
  if (!numeric.isNull()) {
    OnLookedUp({numeric});
    return;
  }
  lookupId_ = QHostInfo::lookupHost(host, &context_, [this](const QHostInfo& info) {
    lookupId_ = -1;
    // A failed lookup takes the same path as a name without addresses.
    OnLookedUp(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
  });
}

// The steady clock, so that setting the wall clock during a race moves no due time.
ConnectionRace::Millis ConnectionRace::Now() {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

void ConnectionRace::OnLookedUp(const QList<QHostAddress>& addresses) {
  std::vector<AddressFamily> families;
  for (const QHostAddress& address : addresses) {
    // Skipping an address in both lists keeps the indexes matched: IPv6, unknown, IPv4 leaves two
    // entries in each, with the IPv4 address at 1.
    if (const std::optional<AddressFamily> family = FamilyOf(address)) {
      families.push_back(*family);
      attempts_.push_back({address, nullptr});
    }
  }
  race_.emplace(families, Now());
  StartDue();
}

// Runs from the timer or from a start, never from an attempt's own signal.
void ConnectionRace::StartDue() {
  if (over_) return;
  CloseFailed();
  while (const std::optional<std::size_t> index = race_->NextDue(Now())) StartAttempt(*index);
  if (!over_ && race_->Lost()) {
    over_ = true;
    onLost_();
    return;
  }
  ArmTimer();
}

void ConnectionRace::StartAttempt(std::size_t index) {
  Attempt& attempt = attempts_[index];
  attempt.socket = newSocket_();
  QTcpSocket* socket = attempt.socket.get();
  QObject::connect(socket, &QAbstractSocket::connected, &context_,
                   [this, index] { OnAttemptConnected(index); });
  QObject::connect(socket, &QAbstractSocket::errorOccurred, &context_,
                   [this, index] { OnAttemptFailed(index); });
  // Last, since an error reported from within this call would otherwise find no handler.
  socket->connectToHost(attempt.address, port_);
}

void ConnectionRace::OnAttemptConnected(std::size_t index) {
  if (over_ || !race_->Connected(index)) return;
  over_ = true;
  next_.stop();
  // Taken out first, so that the clear below closes only the others.
  SocketPtr winner = std::move(attempts_[index].socket);
  QObject::disconnect(winner.get(), nullptr, &context_, nullptr);
  attempts_.clear();  // the losers; none of them is emitting now
  onWon_(std::move(winner));
}

// From the attempt's own signal: the rest, closing its socket included,
// is done from the timer.
void ConnectionRace::OnAttemptFailed(std::size_t index) {
  if (over_) return;
  race_->Failed(index, Now());
  attempts_[index].failed = true;
  // Replaces any wait already armed: with the next attempt 200 ms off, StartDue still runs on a
  // coming pass of the event loop.
  next_.start(0);
}

void ConnectionRace::ArmTimer() {
  const std::optional<Millis> due = race_->NextDueAt();
  if (!due) return;
  // A due time 5 ms past gives 0, not a negative interval.
  next_.start(std::max(Millis(0), *due - Now()));
}

void ConnectionRace::CloseFailed() {
  // Only the socket goes; the entry stays, so later indexes still hold.
  for (Attempt& attempt : attempts_)
    if (attempt.failed) attempt.socket.reset();
}

}  // namespace tamrel::linux_host
