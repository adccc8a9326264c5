// The panel's end of the clock channel, and the start of the helper. It
// holds no capability: it only starts tamrel-clock, composes requests and
// reads answers.
#include "host/linux/clock_requester.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include "host/linux/clock_pair_hold.h"
#include "host/linux/clock_protocol.h"

extern char** environ;

namespace tamrel::linux_host {
namespace {

// The helper answers at once; one that does not is taken as gone rather
// than leave the window hanging.
constexpr timeval kAnswerWait{5, 0};

// Through syscall(): this libc's <sys/pidfd.h> cannot be used from C++.
int OpenPidfd(pid_t process) { return static_cast<int>(syscall(SYS_pidfd_open, process, 0)); }

void KillByPidfd(int pidfd) { syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

bool IsAnswer(const ClockAnswer& answer) {
  return answer.kind == static_cast<std::uint32_t>(ClockAnswerKind::Done) ||
         answer.kind == static_cast<std::uint32_t>(ClockAnswerKind::Refused);
}

bool ReadAnswer(int channel, ClockAnswer& answer) {
  return ReceiveRecord(channel, answer) == Received::Record && IsAnswer(answer);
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

ClockRequester::ClockRequester(int channel, pid_t helper)
    : channel_(channel), helper_(helper >= 0 ? OpenPidfd(helper) : -1) {
  setsockopt(channel_, SOL_SOCKET, SO_RCVTIMEO, &kAnswerWait, sizeof kAnswerWait);
  setsockopt(channel_, SOL_SOCKET, SO_SNDTIMEO, &kAnswerWait, sizeof kAnswerWait);
}

ClockRequester::ClockRequester(ClockRequester&& other) noexcept
    : channel_(std::exchange(other.channel_, -1)),
      helper_(std::exchange(other.helper_, -1)),
      greeted_(other.greeted_),
      lost_(std::exchange(other.lost_, false)) {}

ClockRequester& ClockRequester::operator=(ClockRequester&& other) noexcept {
  if (this != &other) {
    Abandon();
    channel_ = std::exchange(other.channel_, -1);
    helper_ = std::exchange(other.helper_, -1);
    greeted_ = other.greeted_;
    lost_ = std::exchange(other.lost_, false);
  }
  return *this;
}

ClockRequester::~ClockRequester() { Abandon(); }

bool ClockRequester::RequestSetDate(const DateValue& date) {
  if (!HelperServes()) return Refuse();
  // From before the date's request leaves, so that no way out falls
  // between it and the time's.
  HoldEndsForClockPair();
  const bool done = Exchange(ComposeSetDate(date));
  // Refused or unanswered: the pass stops here, so does the pair.
  if (!done) ReleaseEndsForClockPair();
  return done;
}

bool ClockRequester::RequestSetTime(const TimeValue& time) {
  const bool done = HelperServes() ? Exchange(ComposeSetTime(time)) : Refuse();
  const int reason = errno;
  ReleaseEndsForClockPair();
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
  if (!ReadAnswer(channel_, greeting)) {
    GiveUp();
    return false;
  }
  greeted_ = greeting.kind == static_cast<std::uint32_t>(ClockAnswerKind::Done);
  // A helper that holds no right says so and ends; another would say the
  // same, so it is not lost but done with.
  if (!greeted_) Abandon();
  return greeted_;
}

bool ClockRequester::Exchange(const ClockRequest& request) {
  ClockAnswer answer;
  if (!SendRecord(channel_, request) || !ReadAnswer(channel_, answer)) {
    // Gone, timed out or garbled: a late answer must not be read as the
    // answer to a later request, so this channel goes for good.
    GiveUp();
    return Refuse();
  }
  if (answer.kind == static_cast<std::uint32_t>(ClockAnswerKind::Done)) return true;
  errno = answer.error;
  return false;
}

bool ClockRequester::Refuse() {
  errno = EPERM;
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

std::string ClockHelperBesideThisProgram() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  std::string path(self, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1) + "tamrel-clock";
}

ClockRequester StartClockHelper(const std::string& path) {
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
  // The environment goes along for the time zone, which the helper's local
  // time is reckoned in, as the panel's is.
  const bool started = helperEnd >= 0 && PrepareSpawn(helperEnd, actions, attributes) &&
                       posix_spawn(&helper, path.c_str(), &actions.actions, &attributes.attributes,
                                   argv, environ) == 0;
  if (helperEnd >= 0) close(helperEnd);
  if (!started) {
    close(panelEnd);
    return {};
  }
  return ClockRequester(panelEnd, helper);
}

ClockHelperLink::ClockHelperLink(std::string path)
    : path_(std::move(path)), requester_(StartClockHelper(path_)) {}

bool ClockHelperLink::RequestSetDate(const DateValue& date) {
  if (requester_.Lost()) requester_ = StartClockHelper(path_);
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
