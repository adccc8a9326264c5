// The Windows race's loop over fake sockets that share one event object as
// Winsock's do, so that an event can be made to arrive at any moment: in
// particular while the other attempts are being asked, which real sockets
// do only now and then.
#include "host/win/socket_race.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace tamrel::win_host {
namespace {

constexpr ULONGLONG kStart = 1000;
constexpr ULONGLONG kDeadline = kStart + 60'000;

// What one attempt records, and when.
struct Arrival {
  ULONGLONG at;  // during a wait that reaches this time
  std::size_t attempt;
  int error;  // FD_CONNECT's: 0 connected, else refused
  // Instead of `at`: as this other attempt is being asked.
  std::optional<std::size_t> whileAsking;
};

Arrival At(ULONGLONG at, std::size_t attempt, int error = 0) {
  return {at, attempt, error, std::nullopt};
}
Arrival WhileAsking(std::size_t asked, std::size_t attempt, int error = 0) {
  return {0, attempt, error, asked};
}

class FakeSockets : public RaceSockets {
 public:
  explicit FakeSockets(std::vector<Arrival> arrivals) : arrivals_(std::move(arrivals)) {}

  Start StartAttempt(std::size_t index) override {
    started.push_back(index);
    return Start::Pending;
  }
  WaitEnd Wait(ULONGLONG wakeAt) override {
    if (signalled_) return WaitEnd::Signalled;
    for (auto it = arrivals_.begin(); it != arrivals_.end(); ++it) {
      if (it->whileAsking || it->at > wakeAt || !Started(it->attempt)) continue;
      now_ = std::max(now_, it->at);
      Record(*it);
      arrivals_.erase(it);
      return WaitEnd::Signalled;
    }
    now_ = std::max(now_, wakeAt);
    return WaitEnd::TimedOut;
  }
  void ResetSignal() override { signalled_ = false; }
  std::optional<WSANETWORKEVENTS> TakeEvents(std::size_t index) override {
    for (auto it = arrivals_.begin(); it != arrivals_.end(); ++it) {
      if (it->whileAsking != index) continue;
      Record(*it);
      arrivals_.erase(it);
      break;
    }
    WSANETWORKEVENTS events{};
    if (const auto record = records_.find(index); record != records_.end()) {
      events = record->second;
      records_.erase(record);
    }
    return events;
  }
  void Close(std::size_t index) override { closed.push_back(index); }
  ULONGLONG Now() override { return now_; }

  std::vector<std::size_t> started;
  std::vector<std::size_t> closed;

 private:
  bool Started(std::size_t index) const {
    return std::find(started.begin(), started.end(), index) != started.end();
  }
  // As Winsock records a network event: kept for its socket, and the event set.
  void Record(const Arrival& arrival) {
    WSANETWORKEVENTS& events = records_[arrival.attempt];
    events.lNetworkEvents |= FD_CONNECT;
    events.iErrorCode[FD_CONNECT_BIT] = arrival.error;
    signalled_ = true;
  }

  std::vector<Arrival> arrivals_;
  std::map<std::size_t, WSANETWORKEVENTS> records_;
  bool signalled_ = false;
  ULONGLONG now_ = kStart;
};

const std::vector<AddressFamily> kTwo = {AddressFamily::IPv6, AddressFamily::IPv4};

TEST(SocketRaceTest, AConnectionThatComesWhileAnotherAttemptIsAskedIsSeenAtOnce) {
  // The second attempt is refused; as it is asked, the first connects.
  FakeSockets sockets({At(kStart + 300, 1, WSAECONNREFUSED), WhileAsking(1, 0)});
  const std::optional<RaceWinner> winner = RunSocketRace(sockets, kTwo, kDeadline);
  ASSERT_TRUE(winner.has_value());
  EXPECT_EQ(winner->index, 0u);
  EXPECT_LT(sockets.Now(), kStart + 1000) << "seen only at a later wake";
}

TEST(SocketRaceTest, Outcomes) {
  const struct {
    const char* label;
    std::vector<Arrival> arrivals;
    std::optional<std::size_t> winner;
    std::vector<std::size_t> closed;
  } rows[] = {
      {"the first connects", {At(kStart + 10, 0)}, 0, {}},
      {"the first hangs, the second connects", {At(kStart + 260, 1)}, 1, {}},
      {"the first refused, the second connects at once",
       {At(kStart + 10, 0, WSAECONNREFUSED), At(kStart + 20, 1)},
       1,
       {0}},
      {"every one refused",
       {At(kStart + 10, 0, WSAECONNREFUSED), At(kStart + 20, 1, WSAECONNREFUSED)},
       std::nullopt,
       {0, 1}},
      {"none answers before the deadline", {At(kDeadline + 1, 0)}, std::nullopt, {}},
  };
  for (const auto& row : rows) {
    FakeSockets sockets(row.arrivals);
    const std::optional<RaceWinner> winner = RunSocketRace(sockets, kTwo, kDeadline);
    EXPECT_EQ(winner ? std::optional<std::size_t>(winner->index) : std::nullopt, row.winner)
        << row.label;
    EXPECT_EQ(sockets.closed, row.closed) << row.label;
  }
}

}  // namespace
}  // namespace tamrel::win_host
