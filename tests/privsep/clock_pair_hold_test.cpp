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

// Runs `steps` in a child with the handler set and the program's hold
// made; its exit status.
template <typename Steps>
int InChild(Steps steps) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGTERM, AskToEnd);
    signal(SIGINT, AskToEnd);
    {
      linux_host::ClockPairHold hold;
      steps(hold);
    }
    // The hold has gone: a way out ends at once again.
    raise(SIGINT);
    _exit(kCarriedOn);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(ClockPairHold, AWayOutEndsAtOnceOutsideAPair) {
  EXPECT_EQ(InChild([](linux_host::ClockPairHold&) { raise(SIGTERM); }), 128 + SIGTERM);
  // A pair that is over holds nothing any more.
  EXPECT_EQ(InChild([](linux_host::ClockPairHold& hold) {
              hold.Hold();
              hold.Release();
              raise(SIGTERM);
            }),
            128 + SIGTERM);
}

TEST(ClockPairHold, AWayOutDuringAPairEndsTheProgramAtItsEnd) {
  EXPECT_EQ(InChild([](linux_host::ClockPairHold& hold) {
              hold.Hold();
              raise(SIGTERM);  // returns: the time's set would go on now
              hold.Release();
              _exit(0);  // never reached
            }),
            128 + SIGTERM);
  // Held until the release: a child that never releases carries on, until
  // its hold goes.
  EXPECT_EQ(InChild([](linux_host::ClockPairHold& hold) {
              hold.Hold();
              raise(SIGTERM);
              _exit(kCarriedOn);
            }),
            kCarriedOn);
}

TEST(ClockPairHold, TheFirstWayOutGivesTheStatus) {
  EXPECT_EQ(InChild([](linux_host::ClockPairHold& hold) {
              hold.Hold();
              raise(SIGINT);
              raise(SIGTERM);
              hold.Release();
            }),
            128 + SIGINT);
}

TEST(ClockPairHold, AReleaseWithNoWayOutGoesOn) {
  EXPECT_EQ(InChild([](linux_host::ClockPairHold& hold) {
              hold.Hold();
              hold.Release();
              hold.Release();  // twice is harmless
            }),
            128 + SIGINT);  // the way out after the hold has gone
}

}  // namespace
}  // namespace tamrel::testing
