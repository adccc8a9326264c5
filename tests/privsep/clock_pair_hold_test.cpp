// Ways out held while the clock's date and time are set: each case runs in
// a forked child whose SIGTERM handler asks to end, as the program's does.
#include "host/linux/clock_pair_hold.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tamrel::testing {
namespace {

constexpr int kCarriedOn = 99;  // the child got past the point shown

void AskToEnd(int signal) { linux_host::EndProgramUnlessHeld(128 + signal); }

// Runs `steps` in a child with the handler set; its exit status.
template <typename Steps>
int InChild(Steps steps) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGTERM, AskToEnd);
    signal(SIGINT, AskToEnd);
    steps();
    _exit(kCarriedOn);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(ClockPairHold, AWayOutEndsAtOnceOutsideAPair) {
  EXPECT_EQ(InChild([] { raise(SIGTERM); }), 128 + SIGTERM);
  // A pair that is over holds nothing any more.
  EXPECT_EQ(InChild([] {
              linux_host::HoldEndsForClockPair();
              linux_host::ReleaseEndsForClockPair();
              raise(SIGTERM);
            }),
            128 + SIGTERM);
}

TEST(ClockPairHold, AWayOutDuringAPairEndsTheProgramAtItsEnd) {
  EXPECT_EQ(InChild([] {
              linux_host::HoldEndsForClockPair();
              raise(SIGTERM);  // returns: the time's set would go on now
              linux_host::ReleaseEndsForClockPair();
              _exit(0);  // never reached
            }),
            128 + SIGTERM);
  // Held until the release: a child that never releases carries on.
  EXPECT_EQ(InChild([] {
              linux_host::HoldEndsForClockPair();
              raise(SIGTERM);
            }),
            kCarriedOn);
}

TEST(ClockPairHold, TheFirstWayOutGivesTheStatus) {
  EXPECT_EQ(InChild([] {
              linux_host::HoldEndsForClockPair();
              raise(SIGINT);
              raise(SIGTERM);
              linux_host::ReleaseEndsForClockPair();
            }),
            128 + SIGINT);
}

TEST(ClockPairHold, AReleaseWithNoWayOutGoesOn) {
  EXPECT_EQ(InChild([] {
              linux_host::HoldEndsForClockPair();
              linux_host::ReleaseEndsForClockPair();
              linux_host::ReleaseEndsForClockPair();  // twice is harmless
            }),
            kCarriedOn);
}

}  // namespace
}  // namespace tamrel::testing
