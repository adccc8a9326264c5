// The panel's only way to the clock: each call works the instant out
// (host/clock_policy.h), composes a request, hands it to tamrel-clock, the
// helper that holds the right (clock_helper/), and waits for the answer.
// Nothing here holds or needs a right, and nothing here sets the clock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/clock_policy.h"
#include "host/clock_protocol.h"
#include "host/linux/clock_pair_hold.h"
#include "host/linux/clock_setting.h"
#include "host/linux/local_clock.h"

namespace tamrel::linux_host {

// How the panel asks.
struct RequestTerms {
  // The clock each request's instant is worked out from.
  ClockReader clock = LocalClockReader();
  std::int64_t floor = BuildFloor();
  // How long a helper that could be replaced may take to answer.
  std::chrono::milliseconds answerWait{5000};
  // False for a helper that no other could replace (started before the
  // panel gave up its rights): past the bound it is waited for as long as
  // it lives, so its late answer is taken and the pair completed.
  bool replaceable = true;
  // Called again and again while such a helper is waited for past the
  // bound: the panel takes its window's events there.
  std::function<void()> whileStalled;
  // What holds the program's ways out while a pair is in flight; none,
  // none are held.
  ClockPairHold* pairHold = nullptr;
};

class ClockRequester {
 public:
  // A requester with no helper: every request is refused.
  ClockRequester() = default;
  // Takes ownership of `channel`, this side's end of the socketpair, and
  // of `helper`, the helper's process (or -1 for none), a child of this
  // one, which it ends and reaps when it gives the channel up. The
  // helper's first answer, whether it holds the right, is read with the
  // first request.
  explicit ClockRequester(int channel, pid_t helper = -1, RequestTerms terms = {});
  ClockRequester(ClockRequester&& other) noexcept;
  ClockRequester& operator=(ClockRequester&& other) noexcept;
  ClockRequester(const ClockRequester&) = delete;
  ClockRequester& operator=(const ClockRequester&) = delete;
  ~ClockRequester();

  // True when the helper has set the local date keeping the time of day /
  // the time of day keeping the date. False, with errno, when there was no
  // instant to set (EINVAL: an invalid value, an unreadable clock, or
  // before the floor; the helper is not asked), when the helper refused it
  // (EPERM: no right; EINVAL: it failed the helper's check; EIO: another
  // failure), or when the helper holds no right, has gone or failed to
  // answer in time (EPERM): from then on every request is false, unasked.
  // Ways out of the program wait from before the date's request is sent
  // until the time's answer is in, until the date is refused, or until a
  // helper that cannot be replaced stalls past the bound
  // (clock_pair_hold.h).
  bool RequestSetDate(const DateValue& date);
  bool RequestSetTime(const TimeValue& time);

  // Requests as a ClockSetting for the host. The requester must outlive it.
  ClockSetting Setting();

  // True once the helper has been given up because it did not answer in
  // time, went away or garbled an answer: a new one might serve. False
  // while it serves, and for a helper that holds no right or never was.
  bool Lost() const { return lost_; }
  // True once the system has refused the right to set the clock, at the
  // helper's start or at a set: no request will do in this run.
  bool RightRefused() const { return rightRefused_; }

 private:
  bool Request(ClockRequestKind kind, const std::optional<ClockInstant>& instant);
  bool Exchange(const ClockRequest& request);
  bool AwaitAnswer(ClockAnswer& answer);
  bool HelperServes();
  void HoldPair();
  void ReleasePair();
  static bool Refuse(int reason);
  void GiveUp();
  void Abandon();

  int channel_ = -1;
  // A pidfd of the helper: unlike its process id, it can never come to
  // name another process.
  int helper_ = -1;
  RequestTerms terms_;
  bool greeted_ = false;
  bool lost_ = false;
  bool rightRefused_ = false;
  bool stalled_ = false;  // an answer came past the bound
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
ClockRequester StartClockHelper(const std::string& path = ClockHelperBesideThisProgram(),
                                RequestTerms terms = {});

// The panel's way to the clock for the whole run. The helper starts at the
// first set-date request, so never before the panel is up (or earlier, by
// StartNow). One that was lost (ClockRequester::Lost) is replaced at the
// next set-date request, if it can be: so at most one start a pass, as a
// pass asks for the date once, and a pass is never the last chance. One
// that could not be started, or whose right the system refused, is not
// tried again: another would fare the same. Used on the main thread only,
// like StartClockHelper.
class ClockHelperLink {
 public:
  explicit ClockHelperLink(std::string path = ClockHelperBesideThisProgram(),
                           RequestTerms terms = {});
  ClockHelperLink(const ClockHelperLink&) = delete;
  ClockHelperLink& operator=(const ClockHelperLink&) = delete;

  // Starts the helper now, for a panel about to give up the rights that
  // the helper inherits: no helper started later could gain them, so this
  // one is never replaced.
  void StartNow();

  bool RequestSetDate(const DateValue& date);
  bool RequestSetTime(const TimeValue& time);

  // Requests as a ClockSetting for the host. The link must outlive it.
  ClockSetting Setting();

 private:
  std::string path_;
  RequestTerms terms_;
  bool started_ = false;
  ClockRequester requester_;
};

}  // namespace tamrel::linux_host
