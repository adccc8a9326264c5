// The unprivileged side's only way to the clock once the program has
// split: each call composes a request, hands it to the privileged parent
// (priv_clock_parent.h) and waits for the answer. Nothing here holds or
// needs a right.
#pragma once

#include "sync/date_time.h"

namespace tamrel::linux_host {

struct ClockRequest;

class ClockRequester {
 public:
  // Takes ownership of `channel`, this side's end of the socketpair.
  explicit ClockRequester(int channel);
  ClockRequester(ClockRequester&& other) noexcept;
  ClockRequester& operator=(ClockRequester&& other) noexcept;
  ClockRequester(const ClockRequester&) = delete;
  ClockRequester& operator=(const ClockRequester&) = delete;
  ~ClockRequester();

  // True when the parent has set the local date keeping the time of day /
  // the time of day keeping the date. False when it refused (errno then
  // holds its reason), or when it has gone or failed to answer within a few
  // seconds: from then on every request is false, just as when the program
  // holds no right.
  bool RequestSetDate(const DateValue& date);
  bool RequestSetTime(const TimeValue& time);

 private:
  bool Exchange(const ClockRequest& request);
  void Abandon();

  int channel_ = -1;
};

}  // namespace tamrel::linux_host
