// The date and the time of day are set by two requests. A way out of the
// program (Esc, a close request) taken between them would leave the page's
// date with the old time of day, a day off near midnight. While a pair is
// in flight a way out is held and taken as soon as the pair is over; at any
// other moment it ends the program at once. The window's thread only,
// which is where the ways out and the requests both run.
#pragma once

#include <functional>
#include <utility>

namespace tamrel::win_host {

class PairHold {
 public:
  // `end` ends the program (ExitProcess for the real one).
  explicit PairHold(std::function<void()> end) : end_(std::move(end)) {}
  PairHold(const PairHold&) = delete;
  PairHold& operator=(const PairHold&) = delete;

  // Once the date's request is about to go: ways out wait from here.
  void Hold() { held_ = true; }

  // The pair is over (the time's answer is in, or the date was not set so
  // the time is not asked), or can no longer be promised (the helper
  // stalls): a way out held meanwhile is taken now.
  void Release() {
    held_ = false;
    if (std::exchange(endWaiting_, false)) end_();
  }

  // A way out: the end now, or at the release while a pair is in flight.
  // A caller that gets the return must do nothing the end would cut short.
  void EndUnlessHeld() {
    if (held_) {
      endWaiting_ = true;
      return;
    }
    end_();
  }

 private:
  std::function<void()> end_;
  bool held_ = false;
  bool endWaiting_ = false;
};

}  // namespace tamrel::win_host
