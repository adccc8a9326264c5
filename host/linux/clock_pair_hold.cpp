#include "host/linux/clock_pair_hold.h"

#include <unistd.h>

namespace tamrel::linux_host {
namespace {

// Only where a signal handler finds the program's hold; the hold's state
// is its own.
std::atomic<ClockPairHold*> programHold{nullptr};

}  // namespace

ClockPairHold::ClockPairHold() { programHold.store(this); }

ClockPairHold::~ClockPairHold() {
  ClockPairHold* self = this;
  programHold.compare_exchange_strong(self, nullptr);
}

void ClockPairHold::Hold() {
  int expected = kNoPair;
  state_.compare_exchange_strong(expected, kPairInFlight);
}

void ClockPairHold::Release() {
  const int was = state_.exchange(kNoPair);
  if (was >= kEndWaiting) _exit(was - kEndWaiting);
}

void ClockPairHold::EndProgramUnlessHeld(int status) {
  int seen = state_.load();
  for (;;) {
    if (seen == kNoPair) _exit(status);
    // The first way out's status is the one the program ends with.
    if (seen >= kEndWaiting) return;
    if (state_.compare_exchange_weak(seen, kEndWaiting + status)) return;
  }
}

void EndProgramUnlessHeld(int status) {
  ClockPairHold* hold = programHold.load();
  if (hold == nullptr) _exit(status);
  hold->EndProgramUnlessHeld(status);
}

}  // namespace tamrel::linux_host
