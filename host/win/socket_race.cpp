#include "host/win/socket_race.h"

#include <algorithm>

namespace tamrel::win_host {
namespace {

using Millis = ConnectRace::Millis;

Millis Ticks(ULONGLONG ticks) { return Millis(static_cast<Millis::rep>(ticks)); }

// Starts every attempt now due, marking those left pending `open`.
void StartDue(RaceSockets& sockets, ConnectRace& race, ULONGLONG now, std::vector<bool>& open) {
  while (const std::optional<std::size_t> index = race.NextDue(Ticks(now))) {
    switch (sockets.StartAttempt(*index)) {
      case RaceSockets::Start::Connected:
        race.Connected(*index);
        return;
      case RaceSockets::Start::Failed:
        sockets.Close(*index);
        race.Failed(*index, Ticks(now));
        break;
      case RaceSockets::Start::Pending:
        open[*index] = true;
        break;
    }
  }
}

// Asks every attempt still open what it has recorded. The event is
// unsignalled first and the attempts asked without touching it, so an
// event that comes while they are asked signals it again for the next
// wait; asking each with the event would unsignal it over a record still
// unread (and a wait that timed out would then never see it).
std::optional<WSANETWORKEVENTS> Collect(RaceSockets& sockets, ConnectRace& race,
                                        std::vector<bool>& open) {
  sockets.ResetSignal();
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (!open[i]) continue;
    const std::optional<WSANETWORKEVENTS> events = sockets.TakeEvents(i);
    if (events && !(events->lNetworkEvents & FD_CONNECT)) continue;
    if (events && events->iErrorCode[FD_CONNECT_BIT] == 0 && race.Connected(i)) return events;
    open[i] = false;
    sockets.Close(i);
    race.Failed(i, Ticks(sockets.Now()));
  }
  return std::nullopt;
}

}  // namespace

std::optional<RaceWinner> RunSocketRace(RaceSockets& sockets,
                                        const std::vector<AddressFamily>& families,
                                        ULONGLONG deadline) {
  ConnectRace race(families, Ticks(sockets.Now()));
  std::vector<bool> open(families.size(), false);
  for (;;) {
    const ULONGLONG now = sockets.Now();
    if (now >= deadline) return std::nullopt;
    StartDue(sockets, race, now, open);
    if (race.Winner()) return RaceWinner{*race.Winner(), {}};
    if (race.Lost()) return std::nullopt;
    const std::optional<Millis> due = race.NextDueAt();
    const ULONGLONG wakeAt =
        due ? std::min(deadline, static_cast<ULONGLONG>(due->count())) : deadline;
    if (sockets.Wait(wakeAt) == WaitEnd::Quit) return std::nullopt;
    if (const std::optional<WSANETWORKEVENTS> won = Collect(sockets, race, open))
      return RaceWinner{*race.Winner(), *won};
  }
}

}  // namespace tamrel::win_host
