// Stands in for the program in the split tests: it splits as the program's
// start does, then reports on itself on stdout instead of opening the
// panel.
//   privsep_probe exit N | signal N | set-date | orphan | hold
// hold: says "ready" and stays until its stdin is closed.
// Runs only inside a user namespace (sandbox_guard.h): its parent sets the
// real clock if asked.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "host/linux/clock_split.h"
#include "host/linux/local_clock.h"
#include "tests/privsep/sandbox_guard.h"

namespace {

using tamrel::linux_host::ClockRequester;

// The capability lines of a /proc/PID/status, each prefixed with `who`.
void ReportStatus(const char* who, const std::string& path) {
  std::ifstream status(path);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Cap", 0) == 0 || line.rfind("NoNewPrivs", 0) == 0) {
      std::printf("%s.%s\n", who, line.c_str());
    }
  }
}

// Today's date: even where the request went through, the clock would not
// move.
void ReportSetDate(std::optional<ClockRequester>& requester) {
  const tamrel::DateValue today = tamrel::linux_host::CurrentLocalDate();
  errno = 0;
  const bool done = requester ? requester->RequestSetDate(today)
                              : tamrel::linux_host::SetLocalDate(today);
  std::printf("set-date %d %d\n", done ? 1 : 0, done ? 0 : errno);
}

// Kills the parent that holds the right and waits to be handed to another.
bool OutliveParent() {
  const pid_t parent = getppid();
  if (kill(parent, SIGKILL) != 0) return false;
  for (int tries = 0; tries < 500 && getppid() == parent; ++tries) usleep(10'000);
  return getppid() != parent;
}

}  // namespace

int main(int argc, char** argv) {
  if (!tamrel::testing::InsideUserNamespace()) {
    std::fputs("privsep_probe: runs only inside a user namespace\n", stderr);
    return 2;
  }
  std::optional<ClockRequester> requester = tamrel::linux_host::SplitOffClockRight();
  const std::string mode = argc > 1 ? argv[1] : "";
  const int number = argc > 2 ? std::atoi(argv[2]) : 0;
  std::printf("split %d\npid %d\nppid %d\n", requester ? 1 : 0, getpid(), getppid());
  ReportStatus("self", "/proc/self/status");
  if (requester) ReportStatus("parent", "/proc/" + std::to_string(getppid()) + "/status");
  if (mode == "orphan") std::printf("parent-gone %d\n", OutliveParent() ? 1 : 0);
  if (mode == "set-date" || mode == "orphan") ReportSetDate(requester);
  if (mode == "hold") {
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
  }
  std::fflush(stdout);
  if (mode == "signal") {
    signal(number, SIG_DFL);
    raise(number);
  }
  return mode == "exit" ? number : 0;
}
