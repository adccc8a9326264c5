// The panel's end of the clock channel, and the start of the helper. It
// holds no capability: it only starts tamrel-clock, composes requests and
// reads answers.
#include "host/linux/clock_requester.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "host/linux/beside_this_program.h"
#include "host/linux/clock_helper/clock_channel.h"
#include "host/linux/clock_pair_hold.h"

extern char** environ;

namespace tamrel::linux_host {
namespace {

// Through syscall(): this libc's <sys/pidfd.h> cannot be used from C++.
int OpenPidfd(pid_t process) { return static_cast<int>(syscall(SYS_pidfd_open, process, 0)); }

void KillByPidfd(int pidfd) { syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

// True once `channel` is readable (a hang-up reads as readable, so a helper
// that dies ends the wait) or has failed, for the receive to tell; false
// when `wait` passed first.
bool Readable(int channel, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{channel, POLLIN, 0};
    const int got = poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (got != 0 && !(got < 0 && errno == EINTR)) return true;
    if (got == 0) return false;
  }
}

// How often a stalled helper's channel is looked at between the window's
// events.
constexpr std::chrono::milliseconds kStalledSlice{50};

int ErrnoOf(ClockRefusal refusal) {
  switch (refusal) {
    case ClockRefusal::None:
      return 0;
    case ClockRefusal::NoRight:
      return EPERM;
    case ClockRefusal::Invalid:
      return EINVAL;
    case ClockRefusal::Failed:
      break;
  }
  return EIO;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// The helper gets its end on descriptor 3, /dev/null on 0-2 and nothing
// else; it starts with every signal at its default and none blocked, in a
// session of its own: no controlling terminal, and no Ctrl-C or hang-up of
// the panel's terminal reaches it. Its parent is still the panel, so it
// still dies with it.
bool PrepareSpawn(int helperEnd, SpawnActions& spawn, SpawnAttributes& attributes) {
  posix_spawn_file_actions_t* actions = &spawn.actions;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  return posix_spawn_file_actions_adddup2(actions, helperEnd, kClockChannelDescriptor) == 0 &&
         posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(actions, kClockChannelDescriptor + 1) == 0 &&
         posix_spawnattr_setsigdefault(&attributes.attributes, &all) == 0 &&
         posix_spawnattr_setsigmask(&attributes.attributes, &none) == 0 &&
         posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF |
                                                              POSIX_SPAWN_SETSIGMASK |
                                                              POSIX_SPAWN_SETSID) == 0;
}

// A descriptor of 3 or below would be overwritten or closed in the child
// before it is copied; move it out of the way.
int AboveChannelDescriptor(int fd) {
  if (fd > kClockChannelDescriptor) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kClockChannelDescriptor + 1);
  close(fd);
  return moved;
}

}  // namespace

ClockRequester::ClockRequester(int channel, pid_t helper, RequestTerms terms)
    : channel_(channel), helper_(helper >= 0 ? OpenPidfd(helper) : -1), terms_(std::move(terms)) {
  // A send waits only if the helper has stopped reading with records
  // queued: it is then as good as silent.
  const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(terms_.answerWait);
  const timeval sendWait{static_cast<time_t>(wait.count() / 1'000'000),
                         static_cast<suseconds_t>(wait.count() % 1'000'000)};
  setsockopt(channel_, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
}

ClockRequester::ClockRequester(ClockRequester&& other) noexcept
    : channel_(std::exchange(other.channel_, -1)),
      helper_(std::exchange(other.helper_, -1)),
      terms_(std::move(other.terms_)),
      greeted_(other.greeted_),
      lost_(std::exchange(other.lost_, false)),
      rightRefused_(other.rightRefused_) {}

ClockRequester& ClockRequester::operator=(ClockRequester&& other) noexcept {
  if (this != &other) {
    Abandon();
    channel_ = std::exchange(other.channel_, -1);
    helper_ = std::exchange(other.helper_, -1);
    terms_ = std::move(other.terms_);
    greeted_ = other.greeted_;
    lost_ = std::exchange(other.lost_, false);
    rightRefused_ = other.rightRefused_;
  }
  return *this;
}

ClockRequester::~ClockRequester() { Abandon(); }

bool ClockRequester::RequestSetDate(const DateValue& date) {
  if (!HelperServes()) return Refuse(EPERM);
  // Worked out only now that the helper is ready, so that the time of day
  // it keeps is the one running as it is set.
  const std::optional<ClockInstant> instant = InstantForDate(date, terms_.clock, terms_.floor);
  if (!instant) return Refuse(EINVAL);
  // From before the date's request leaves, so that no way out falls
  // between it and the time's.
  HoldPair();
  stalled_ = false;
  const bool done = Exchange(ComposeClockRequest(ClockRequestKind::SetDate, *instant));
  // Refused or unanswered: the pass stops here, so does the pair. A late
  // answer from a stalled helper: the time follows, held again.
  if (!done) ReleasePair();
  if (done && stalled_) HoldPair();
  return done;
}

bool ClockRequester::RequestSetTime(const TimeValue& time) {
  bool done = false;
  if (!HelperServes()) {
    done = Refuse(EPERM);
  } else {
    const std::optional<ClockInstant> instant = InstantForTime(time, terms_.clock, terms_.floor);
    done = instant ? Exchange(ComposeClockRequest(ClockRequestKind::SetTime, *instant))
                   : Refuse(EINVAL);
  }
  const int reason = errno;
  ReleasePair();
  errno = reason;
  return done;
}

ClockSetting ClockRequester::Setting() {
  return {[this](const DateValue& date) { return RequestSetDate(date); },
          [this](const TimeValue& time) { return RequestSetTime(time); }};
}

bool ClockRequester::HelperServes() {
  if (greeted_) return true;
  if (channel_ < 0) return false;
  ClockAnswer greeting;
  if (!AwaitAnswer(greeting)) {
    GiveUp();
    return false;
  }
  greeted_ = OutcomeOf(greeting) == ClockRefusal::None;
  // A helper that holds no right says so and ends; another would say the
  // same, so it is not lost but done with.
  if (!greeted_) {
    rightRefused_ = true;
    Abandon();
  }
  return greeted_;
}

bool ClockRequester::AwaitAnswer(ClockAnswer& answer) {
  if (!Readable(channel_, terms_.answerWait)) {
    if (AfterNoAnswer(false, terms_.replaceable) != HelperNext::Wait) return false;
    // Stalled, and no other helper could take its place: it is kept while
    // it lives. The pair can no longer be promised, so ways out end the
    // program at once again, and the window takes its events meanwhile.
    stalled_ = true;
    ReleasePair();
    while (!Readable(channel_, kStalledSlice)) {
      if (terms_.whileStalled) terms_.whileStalled();
    }
  }
  return ReceiveRecord(channel_, answer) == Received::Record && OutcomeOf(answer).has_value();
}

bool ClockRequester::Exchange(const ClockRequest& request) {
  ClockAnswer answer;
  if (!SendRecord(channel_, request) || !AwaitAnswer(answer)) {
    // Gone, timed out or garbled: a late answer must not be read as the
    // answer to a later request, so this channel goes for good.
    GiveUp();
    return Refuse(EPERM);
  }
  const ClockRefusal outcome = *OutcomeOf(answer);
  if (AfterAnswer(outcome, terms_.replaceable) == HelperNext::AskNoMore) {
    // The system will refuse every set of this run: the helper is let go
    // and later requests are refused without a round trip.
    rightRefused_ = true;
    Abandon();
  }
  return outcome == ClockRefusal::None || Refuse(ErrnoOf(outcome));
}

void ClockRequester::HoldPair() {
  if (terms_.pairHold != nullptr) terms_.pairHold->Hold();
}

void ClockRequester::ReleasePair() {
  if (terms_.pairHold != nullptr) terms_.pairHold->Release();
}

bool ClockRequester::Refuse(int reason) {
  errno = reason;
  return false;
}

void ClockRequester::GiveUp() {
  Abandon();
  lost_ = true;
}

void ClockRequester::Abandon() {
  if (channel_ >= 0) close(channel_);
  channel_ = -1;
  greeted_ = false;
  if (helper_ < 0) return;
  // A helper that has stopped answering must not stay behind, nor one that
  // has ended linger unreaped.
  KillByPidfd(helper_);
  siginfo_t ended{};
  while (waitid(P_PIDFD, static_cast<id_t>(helper_), &ended, WEXITED) < 0 && errno == EINTR) {
  }
  close(helper_);
  helper_ = -1;
}

std::string ClockHelperBesideThisProgram() { return BesideThisProgram("tamrel-clock"); }

ClockRequester StartClockHelper(const std::string& path, RequestTerms terms) {
  // The helper dies with the thread that started it (PR_SET_PDEATHSIG), so
  // only the main thread, which lives as long as the process, may.
  if (gettid() != getpid()) return {};
  int ends[2];
  // SEQPACKET keeps each message one record, so its length can be checked;
  // CLOEXEC keeps the panel's end out of everything it starts.
  if (path.empty() || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return {};
  const int panelEnd = ends[0];
  const int helperEnd = AboveChannelDescriptor(ends[1]);
  SpawnActions actions;
  SpawnAttributes attributes;
  pid_t helper = -1;
  char name[] = "tamrel-clock";
  char* const argv[] = {name, nullptr};
  // The helper reads nothing of the environment; it goes along as through
  // any exec, for the loader's own rules to apply.
  const bool started = helperEnd >= 0 && PrepareSpawn(helperEnd, actions, attributes) &&
                       posix_spawn(&helper, path.c_str(), &actions.actions, &attributes.attributes,
                                   argv, environ) == 0;
  if (helperEnd >= 0) close(helperEnd);
  if (!started) {
    close(panelEnd);
    return {};
  }
  return ClockRequester(panelEnd, helper, std::move(terms));
}

ClockHelperLink::ClockHelperLink(std::string path, RequestTerms terms)
    : path_(std::move(path)), terms_(std::move(terms)) {}

void ClockHelperLink::StartNow() {
  terms_.replaceable = false;
  requester_ = StartClockHelper(path_, terms_);
  started_ = true;
}

bool ClockHelperLink::RequestSetDate(const DateValue& date) {
  // A pass whose date was set always goes on to the time, so no pair is in
  // flight here; should one ever be, a new pass must not keep ways out
  // held.
  if (terms_.pairHold != nullptr) terms_.pairHold->Release();
  const bool replace =
      requester_.Lost() && AfterNoAnswer(true, terms_.replaceable) == HelperNext::Replace;
  if (!started_ || replace) {
    requester_ = StartClockHelper(path_, terms_);
    started_ = true;
  }
  return requester_.RequestSetDate(date);
}

bool ClockHelperLink::RequestSetTime(const TimeValue& time) {
  return requester_.RequestSetTime(time);
}

ClockSetting ClockHelperLink::Setting() {
  return {[this](const DateValue& date) { return RequestSetDate(date); },
          [this](const TimeValue& time) { return RequestSetTime(time); }};
}

}  // namespace tamrel::linux_host
