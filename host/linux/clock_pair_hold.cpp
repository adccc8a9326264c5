#include "host/linux/clock_pair_hold.h"

#include <unistd.h>

#include <atomic>

namespace tamrel::linux_host {
namespace {

// One word for the whole state, so a signal handler and the thread making
// the pair never disagree: no pair, a pair in flight, or a pair in flight
// with an end waiting (the end's status + kEndWaiting).
constexpr int kNoPair = -2;
constexpr int kPairInFlight = -1;
constexpr int kEndWaiting = 0;

std::atomic<int> state{kNoPair};
static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

}  // namespace

void HoldEndsForClockPair() {
  int expected = kNoPair;
  state.compare_exchange_strong(expected, kPairInFlight);
}

void ReleaseEndsForClockPair() {
  const int was = state.exchange(kNoPair);
  if (was >= kEndWaiting) _exit(was - kEndWaiting);
}

void EndProgramUnlessHeld(int status) {
  int seen = state.load();
  for (;;) {
    if (seen == kNoPair) _exit(status);
    // The first way out's status is the one the program ends with.
    if (seen >= kEndWaiting) return;
    if (state.compare_exchange_weak(seen, kEndWaiting + status)) return;
  }
}

}  // namespace tamrel::linux_host
