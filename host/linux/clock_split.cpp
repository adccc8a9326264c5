// The split at start. This runs before anything else in main; past the
// fork, the parent's code is all in priv_clock_parent.cpp.
#include "host/linux/clock_split.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/linux/capability_sets.h"
#include "host/linux/clock_protocol.h"
#include "host/linux/priv_clock_parent.h"

namespace tamrel::linux_host {
namespace {

void DropEveryCapabilityOrEnd() {
  if (DropEveryCapability()) return;
  static constexpr char kMessage[] = "tamrel: cannot drop capabilities\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(EXIT_FAILURE);
}

// The parent's first record says it has narrowed its rights. Anything else,
// or nothing within a few seconds, and the child runs without the right.
bool ParentIsReady(int channel) {
  pollfd readable{channel, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&readable, 1, 5000);
  } while (ready < 0 && errno == EINTR);
  ClockAnswer answer;
  unsigned char record[sizeof answer + 1];
  if (ready != 1 || recv(channel, record, sizeof record, 0) != static_cast<ssize_t>(sizeof answer)) {
    return false;
  }
  std::memcpy(&answer, record, sizeof answer);
  return answer.kind == static_cast<std::uint32_t>(ClockAnswerKind::Done);
}

}  // namespace

std::optional<ClockRequester> SplitOffClockRight() {
  if (!HoldsClockRight()) return std::nullopt;
  int ends[2];
  // SEQPACKET keeps each message one record, so its length can be checked;
  // CLOEXEC keeps the channel out of anything the program might start.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    DropEveryCapabilityOrEnd();
    return std::nullopt;
  }
  // A SIGCHLD ignored by whoever started us would have the kernel reap the
  // child at once, and its status, which the parent ends with, be lost.
  struct sigaction inherited {};
  struct sigaction reaped {};
  reaped.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &reaped, &inherited);
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    DropEveryCapabilityOrEnd();
    return std::nullopt;
  }
  if (child > 0) {
    close(ends[1]);
    RunPrivClockParent(ends[0], child);
  }
  sigaction(SIGCHLD, &inherited, nullptr);
  close(ends[0]);
  // Before anything else in the child: from here on it holds nothing.
  DropEveryCapabilityOrEnd();
  if (!ParentIsReady(ends[1])) {
    close(ends[1]);
    return std::nullopt;
  }
  return ClockRequester(ends[1]);
}

}  // namespace tamrel::linux_host
