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
  // answer within a few seconds: from then on every request is false
  // (EPERM), just as when the program holds no right.
  // Ways out of the program wait from before the date's request is sent
  // until the time's answer is in, or until the date is refused
  // (clock_pair_hold.h).
  bool RequestSetDate(const DateValue& date);
  bool RequestSetTime(const TimeValue& time);

  // Requests as a ClockSetting for the host. The requester must outlive it.
  ClockSetting Setting();

  // True once the helper has been given up because it did not answer in
  // time, went away or garbled an answer: a new one might serve. False
  // while it serves, and for a helper that said it holds no right or
  // never was.
  bool Lost() const { return lost_; }

 private:
  bool Exchange(const ClockRequest& request);
  bool HelperServes();
  static bool Refuse();
  void GiveUp();
  void Abandon();

  int channel_ = -1;
  // A pidfd of the helper: unlike its process id, it can never come to
  // name another process.
  int helper_ = -1;
  bool greeted_ = false;
  bool lost_ = false;
};

// Where the panel looks for tamrel-clock: beside its own executable, as
// /proc/self/exe names it. Empty if that cannot be read.
std::string ClockHelperBesideThisProgram();

// Starts the helper at `path` with one end of a new socketpair on its
// descriptor 3, /dev/null on 0-2 and no other descriptor, and returns the
// requester for the other end. Returns immediately: the helper's answer
// whether it holds the right is read with the first request. A helper that
// is missing or may not be run gives a requester that refuses everything.
// Only the main thread may start it, as the helper dies with the thread
// that started it and the main thread lives as long as the program; from
// any other thread nothing is started and every request is refused.
ClockRequester StartClockHelper(const std::string& path = ClockHelperBesideThisProgram());

// The panel's way to the clock for the whole run. It starts a helper at
// once, and in place of one that was lost (ClockRequester::Lost) a new one
// at the next set-date request: so at most one start a pass, as a pass asks
// for the date once, and a pass is never the last chance. A helper that
// said it holds no right, or could not be started, is not tried again:
// another would fare the same. Used on the main thread only, like
// StartClockHelper.
class ClockHelperLink {
 public:
  explicit ClockHelperLink(std::string path = ClockHelperBesideThisProgram());
  ClockHelperLink(const ClockHelperLink&) = delete;
  ClockHelperLink& operator=(const ClockHelperLink&) = delete;

  bool RequestSetDate(const DateValue& date);
  bool RequestSetTime(const TimeValue& time);

  // Requests as a ClockSetting for the host. The link must outlive it.
  ClockSetting Setting();

 private:
  std::string path_;
  ClockRequester requester_;
};

}  // namespace tamrel::linux_host
