// The panel's only way to the clock: each call composes a request, hands it
// to tamrel-clock, the helper that holds the right (clock_helper/),
// and waits for the answer. Nothing here holds or needs a right.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/linux/clock_setting.h"

namespace tamrel::linux_host {

struct ClockRequest;

class ClockRequester {
 public:
  // A requester with no helper: every request is refused.
  ClockRequester() = default;
  // Takes ownership of `channel`, this side's end of the socketpair, and
  // of `helper`, the helper's process (or -1 for none), a child of this
  // one, which it ends and reaps when it gives the channel up. The helper's first answer, whether
  // it holds the right, is read with the first request.
  explicit ClockRequester(int channel, pid_t helper = -1);
  ClockRequester(ClockRequester&& other) noexcept;
  ClockRequester& operator=(ClockRequester&& other) noexcept;
  ClockRequester(const ClockRequester&) = delete;
  ClockRequester& operator=(const ClockRequester&) = delete;
  ~ClockRequester();

  // True when the helper has set the local date keeping the time of day /
  // the time of day keeping the date. False when it refused (errno then
  // holds its reason), or when it holds no right, has gone or failed to
  // answer within a few seconds: from then on every request is false,
  // just as when the program holds no right.
  bool RequestSetDate(const DateValue& date);
  bool RequestSetTime(const TimeValue& time);

  // Requests as a ClockSetting for the host. The requester must outlive it.
  ClockSetting Setting();

 private:
  bool Exchange(const ClockRequest& request);
  bool HelperServes();
  void Abandon();

  int channel_ = -1;
  // A pidfd of the helper: unlike its process id, it can never come to
  // name another process.
  int helper_ = -1;
  bool greeted_ = false;
};

// Where the panel looks for tamrel-clock: beside its own executable, as
// /proc/self/exe names it. Empty if that cannot be read.
std::string ClockHelperBesideThisProgram();

// Starts the helper at `path` with one end of a new socketpair on its
// descriptor 3, /dev/null on 0-2 and no other descriptor, and returns the
// requester for the other end. Returns immediately: the helper's answer
// whether it holds the right is read with the first request. A helper that
// is missing or may not be run gives a requester that refuses everything.
// Call it from the thread that lives as long as the program (the main
// thread): the helper dies with the thread that started it.
ClockRequester StartClockHelper(const std::string& path = ClockHelperBesideThisProgram());

}  // namespace tamrel::linux_host
