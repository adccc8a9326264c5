// Racing a name's addresses over non-blocking Winsock sockets that all
// signal one event object, on ConnectRace's schedule. The loop takes the
// sockets through RaceSockets, so that a test can play their events in
// any order, one arriving while the others are being asked included.
#pragma once

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstddef>
#include <optional>
#include <vector>

#include "host/connect_race.h"
#include "host/win/message_pump.h"

namespace tamrel::win_host {

// The race's attempts, by the resolver's index, and their one event object.
class RaceSockets {
 public:
  enum class Start { Pending, Connected, Failed };

  RaceSockets() = default;
  RaceSockets(const RaceSockets&) = delete;
  RaceSockets& operator=(const RaceSockets&) = delete;
  virtual ~RaceSockets() = default;

  // Starts connecting attempt `index`, its network events signalling the event.
  virtual Start StartAttempt(std::size_t index) = 0;
  // Waits until the event is signalled or GetTickCount64() reaches `wakeAt`,
  // dispatching window messages meanwhile.
  virtual WaitEnd Wait(ULONGLONG wakeAt) = 0;
  // Unsignals the event.
  virtual void ResetSignal() = 0;
  // What attempt `index` has recorded since it was last asked, clearing
  // that record but leaving the event as it is; nullopt when it cannot be
  // asked.
  virtual std::optional<WSANETWORKEVENTS> TakeEvents(std::size_t index) = 0;
  virtual void Close(std::size_t index) = 0;
  virtual ULONGLONG Now() = 0;
};

// The attempt that connected first, with what it had recorded by then;
// nullopt when every attempt failed, at `deadline`, or on WM_QUIT. The
// losers are left for the caller to close.
struct RaceWinner {
  std::size_t index;
  WSANETWORKEVENTS events;
};
std::optional<RaceWinner> RunSocketRace(RaceSockets& sockets,
                                        const std::vector<AddressFamily>& families,
                                        ULONGLONG deadline);

}  // namespace tamrel::win_host
