// The date and the time of day are set one after the other, by two
// requests. A way out of the program (a signal, the display going) that
// came between them would leave the page's date with the old time of day,
// a day off near midnight. While a pair is in flight such a way out is held
// and taken as soon as the pair is over; at any other moment it ends the
// program at once. Async-signal-safe throughout.
#pragma once

#include <atomic>

namespace tamrel::linux_host {

class ClockPairHold {
 public:
  // Becomes the program's hold, which the ways out below ask; main owns
  // it, for the whole run. One at a time.
  ClockPairHold();
  ~ClockPairHold();
  ClockPairHold(const ClockPairHold&) = delete;
  ClockPairHold& operator=(const ClockPairHold&) = delete;

  // Before the date's request is sent: ways out wait from here.
  void Hold();

  // When the pair is over (the time's answer is in, or the date was refused
  // so the time is not asked): a way out held meanwhile ends the program
  // now, with its status; otherwise ways out end it at once again.
  void Release();

  // A way out: ends the process at once with `status` (_exit), unless a
  // pair is in flight; then it returns, and the end follows at the release.
  // Safe in a signal handler and on any thread. A thread that called it
  // and got the return must not go on to do anything the end would cut
  // short.
  void EndProgramUnlessHeld(int status);

 private:
  // One word for the whole state, so a signal handler and the thread
  // making the pair never disagree: no pair, a pair in flight, or a pair
  // in flight with an end waiting (the end's status + kEndWaiting).
  static constexpr int kNoPair = -2;
  static constexpr int kPairInFlight = -1;
  static constexpr int kEndWaiting = 0;
  static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

  std::atomic<int> state_{kNoPair};
};

// A way out from where no hold can be handed in (a signal handler, the
// display's watching thread): the program's hold's EndProgramUnlessHeld,
// or, while there is none, _exit at once.
void EndProgramUnlessHeld(int status);

}  // namespace tamrel::linux_host
