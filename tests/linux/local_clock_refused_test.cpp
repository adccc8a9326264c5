// One real call of the clock setter, which must be refused and reported as
// false. The call is made only in a forked child that has entered a fresh
// user namespace (no right over the machine's clock) and dropped CAP_SYS_TIME
// as well; if either step cannot be verified, the call is never made.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "host/linux/clock_helper/system_clock.h"

namespace tamrel::linux_host {
namespace {

enum ChildExit : int {
  Refused = 0,
  Accepted = 1,
  GuardNotVerified = 2,
  NoUserNamespace = 77,
};

std::optional<ino_t> UserNamespaceInode() {
  struct stat info {};
  if (stat("/proc/self/ns/user", &info) != 0) return std::nullopt;
  return info.st_ino;
}

// A new user namespace starts with no uid mapping at all.
bool UidMapIsEmpty() {
  std::ifstream map("/proc/self/uid_map");
  if (!map) return false;
  return std::string(std::istreambuf_iterator<char>(map), {}).empty();
}

bool DropSysTime() {
  // The bounding set keeps an exec from winning the right back.
  if (prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  constexpr __u32 kBit = 1u << CAP_SYS_TIME;  // CAP_SYS_TIME < 32: first word
  data[0].effective &= ~kBit;
  data[0].permitted &= ~kBit;
  data[0].inheritable &= ~kBit;
  if (syscall(SYS_capset, &header, data) != 0) return false;
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[0].effective & kBit) == 0 && (data[0].permitted & kBit) == 0;
}

[[noreturn]] void RunChild() {
  const std::optional<ino_t> outer = UserNamespaceInode();
  if (!outer || unshare(CLONE_NEWUSER) != 0) _exit(NoUserNamespace);
  const std::optional<ino_t> inner = UserNamespaceInode();
  if (!inner || *inner == *outer || !UidMapIsEmpty() || !DropSysTime()) {
    _exit(GuardNotVerified);
  }
  // Only now may the real setter run. The values asked for are the clock's
  // own, so even a wrongful success would barely move it.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  errno = 0;
  const bool set = SetRealtimeClock({now.tv_sec, now.tv_nsec});
  _exit(!set && errno == EPERM ? Refused : Accepted);
}

TEST(LocalClockRefusedTest, RealSetterIsRefusedInAUserNamespace) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) RunChild();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  switch (WEXITSTATUS(status)) {
    case Refused:
      break;
    case NoUserNamespace:
      GTEST_SKIP()
          << "cannot enter a user namespace: they are off here (sysctl user.max_user_namespaces)";
    case GuardNotVerified:
      FAIL() << "the sandbox could not be verified; no call made";
    default:
      FAIL() << "the real clock setter was not refused";
  }
}

}  // namespace
}  // namespace tamrel::linux_host
