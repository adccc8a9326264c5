// tamrel-clock's code. Everything in this file runs holding CAP_SYS_TIME;
// no other process of the program holds it.
#include "host/linux/clock_helper/priv_clock_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/linux/clock_helper/clock_right.h"
#include "host/linux/clock_helper/system_clock.h"

namespace tamrel::linux_host {
namespace {

// The parent-death signal is asked for only now, after the exec (an exec
// with a file capability clears it), so the parent may have ended before:
// then this process already has another parent. A panel that ended even
// before the helper started is seen by its channel's end.
void DieWithParent() {
  const pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != parent) {
    _exit(EXIT_SUCCESS);
  }
}

bool IsClockChannel(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
}

void CloseFrom(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  // Kernels before 5.9: no descriptor lies at or above the open-files limit.
  const long openMax = sysconf(_SC_OPEN_MAX);
  const long end = std::min<long>(INT_MAX, openMax > 0 ? openMax - 1 : 1023);
  for (long fd = first; fd <= end; ++fd) close(static_cast<int>(fd));
}

// Whatever the helper was started with besides its channel (a terminal,
// files, sockets) must not be within reach of the process that holds the
// right.
void KeepOnlyTheChannel() {
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (devNull >= 0)
      dup2(devNull, fd);
    else
      close(fd);
  }
  CloseFrom(kClockChannelDescriptor + 1);
  fcntl(kClockChannelDescriptor, F_SETFD, FD_CLOEXEC);
}

}  // namespace

ClockAnswer AnswerRequest(const ClockRequest& request, const InstantSetter& setter,
                          std::int64_t floor) {
  const std::optional<ClockInstant> instant = CheckedInstant(request, floor);
  if (!instant) return RefusedAnswer(ClockRefusal::Invalid);
  errno = 0;
  if (setter(*instant)) return DoneAnswer();
  return RefusedAnswer(errno == EPERM ? ClockRefusal::NoRight : ClockRefusal::Failed);
}

ServeEnd ServeClockRequests(int channel, const InstantSetter& setter, std::int64_t floor) {
  for (;;) {
    ClockRequest request;
    switch (ReceiveRecord(channel, request)) {
      case Received::Closed:
        return ServeEnd::ChannelClosed;
      case Received::Malformed:
        return ServeEnd::Malformed;
      case Received::Record:
        break;
    }
    if (!SendRecord(channel, AnswerRequest(request, setter, floor))) return ServeEnd::ChannelClosed;
  }
}

void RunClockHelper() {
  // Not dumpable: no process of the user's may trace this one or read its
  // memory, however it was started.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  DieWithParent();
  if (!IsClockChannel(kClockChannelDescriptor)) _exit(kNoChannelStatus);
  KeepOnlyTheChannel();
  if (!HoldsClockRight() || !KeepOnlyClockRight()) {
    // The panel then sets nothing, as without the right.
    SendRecord(kClockChannelDescriptor, RefusedAnswer(ClockRefusal::NoRight));
    _exit(kNoRightStatus);
  }
  // The panel asks only after this, so it never asks a helper that still
  // holds more than the right.
  if (!SendRecord(kClockChannelDescriptor, DoneAnswer())) _exit(EXIT_SUCCESS);
  const ServeEnd end = ServeClockRequests(kClockChannelDescriptor, SetRealtimeClock);
  _exit(end == ServeEnd::Malformed ? kMalformedRequestStatus : EXIT_SUCCESS);
}

}  // namespace tamrel::linux_host
