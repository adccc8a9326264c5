// The privileged parent. Everything in this file runs holding
// CAP_SYS_TIME; nothing else in the program does once it has split.
#include "host/linux/priv_clock_parent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/linux/capability_sets.h"
#include "host/linux/local_clock.h"

namespace tamrel::linux_host {
namespace {

ClockAnswer Done() { return {static_cast<std::uint32_t>(ClockAnswerKind::Done), 0}; }

ClockAnswer Refused(int error) {
  return {static_cast<std::uint32_t>(ClockAnswerKind::Refused), error};
}

// A setter that fails without saying why is taken as the system refusing.
ClockAnswer Outcome(bool done) { return done ? Done() : Refused(errno != 0 ? errno : EPERM); }

ClockAnswer AnswerRequest(const ClockRequest& request, const ClockSetters& setters) {
  const auto [a, b, c] = request.fields;
  if (request.kind == static_cast<std::uint32_t>(ClockRequestKind::SetDate)) {
    return ApplySetDate({a, b, c}, setters);
  }
  return ApplySetTime({a, b, c}, setters);
}

bool IsKnownKind(std::uint32_t kind) {
  return kind == static_cast<std::uint32_t>(ClockRequestKind::SetDate) ||
         kind == static_cast<std::uint32_t>(ClockRequestKind::SetTime);
}

// A zero-length record reads like the end of the channel; only a hung-up
// peer makes it the end, otherwise it is a malformed record.
bool PeerHungUp(int channel) {
  pollfd watched{channel, POLLIN | POLLRDHUP, 0};
  return poll(&watched, 1, 0) < 0 || (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

enum class ReadResult { Request, Closed, Malformed };

ReadResult ReadRequest(int channel, ClockRequest& request) {
  unsigned char record[sizeof(ClockRequest) + 1];
  ssize_t length = 0;
  do {
    // MSG_TRUNC: a longer record reports its whole length, not the buffer's.
    length = recv(channel, record, sizeof record, MSG_TRUNC);
  } while (length < 0 && errno == EINTR);
  if (length < 0 || (length == 0 && PeerHungUp(channel))) return ReadResult::Closed;
  if (length != static_cast<ssize_t>(sizeof request)) return ReadResult::Malformed;
  std::memcpy(&request, record, sizeof request);
  return IsKnownKind(request.kind) ? ReadResult::Request : ReadResult::Malformed;
}

bool SendAnswer(int channel, const ClockAnswer& answer) {
  // MSG_NOSIGNAL: a child that has gone must not kill the parent by SIGPIPE.
  return send(channel, &answer, sizeof answer, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(sizeof answer);
}

// Blocks until `channel` has a record or `childEnded` fires; false if the
// child ended or polling failed.
bool AwaitRequest(int channel, int childEnded, ServeEnd& end) {
  for (;;) {
    pollfd watched[2] = {{channel, POLLIN, 0}, {childEnded, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      end = ServeEnd::ChannelClosed;
      return false;
    }
    if (watched[1].revents != 0) {
      end = ServeEnd::ChildEnded;
      return false;
    }
    if (watched[0].revents != 0) return true;
  }
}

int WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return EXIT_FAILURE;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// -1 where the kernel has no pidfds (before 5.3): the channel's end then
// stands for the child's.
int OpenPidfd(pid_t child) {
  return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
}

void CloseFrom(int first, int last) {
  if (first > last) return;
  if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  // Kernels before 5.9: no descriptor lies at or above the open-files limit.
  const long openMax = sysconf(_SC_OPEN_MAX);
  const long end = std::min<long>(last, openMax > 0 ? openMax - 1 : 1023);
  for (long fd = first; fd <= end; ++fd) close(static_cast<int>(fd));
}

// Whatever the program inherited (a terminal, files, sockets) must not be
// within reach of the process that holds the right. Returns the channel,
// moved above 2 if it was not.
int KeepOnlyDescriptor(int channel) {
  if (channel <= STDERR_FILENO) {
    const int moved = fcntl(channel, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(channel);
    channel = moved;
  }
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (devNull >= 0) dup2(devNull, fd); else close(fd);
  }
  CloseFrom(STDERR_FILENO + 1, channel - 1);
  CloseFrom(channel + 1, INT_MAX);
  return channel;
}

}  // namespace

ClockSetters RealClockSetters() {
  return {[](const DateValue& date) { return SetLocalDate(date); },
          [](const TimeValue& time) { return SetLocalTime(time); }};
}

ClockAnswer ApplySetDate(const DateValue& date, const ClockSetters& setters) {
  if (!IsValidDate(date)) return Refused(EINVAL);
  errno = 0;
  return Outcome(setters.setDate(date));
}

ClockAnswer ApplySetTime(const TimeValue& time, const ClockSetters& setters) {
  if (!IsValidTime(time)) return Refused(EINVAL);
  errno = 0;
  return Outcome(setters.setTime(time));
}

ServeEnd ServeClockRequests(int channel, const ClockSetters& setters, int childEnded) {
  ServeEnd end = ServeEnd::ChannelClosed;
  while (AwaitRequest(channel, childEnded, end)) {
    ClockRequest request;
    switch (ReadRequest(channel, request)) {
      case ReadResult::Closed: return ServeEnd::ChannelClosed;
      case ReadResult::Malformed: return ServeEnd::Malformed;
      case ReadResult::Request: break;
    }
    if (!SendAnswer(channel, AnswerRequest(request, setters))) return ServeEnd::ChannelClosed;
  }
  return end;
}

int ServeUntilChildEnds(int channel, pid_t child, const ClockSetters& setters) {
  const int childEnded = OpenPidfd(child);
  const ServeEnd end = ServeClockRequests(channel, setters, childEnded);
  if (childEnded >= 0) close(childEnded);
  if (end == ServeEnd::Malformed) return kMalformedRequestStatus;
  return WaitForChild(child);
}

void RunPrivClockParent(int channel, pid_t child) {
  // Not dumpable: no process of the user's may trace this one or read its
  // memory, whatever the way it was started.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  channel = KeepOnlyDescriptor(channel);
  if (channel < 0 || !KeepOnlyClockRight()) {
    if (channel >= 0) close(channel);
    _exit(WaitForChild(child));
  }
  // The child goes on only after this, so it never runs beside a parent
  // that still holds more than the right.
  if (!SendAnswer(channel, Done())) _exit(WaitForChild(child));
  _exit(ServeUntilChildEnds(channel, child, RealClockSetters()));
}

}  // namespace tamrel::linux_host
