// Whom a panel started with rights becomes, and what it keeps. ctest runs
// this inside a user namespace that maps only root, as the tests' sandbox
// does: there the real uid is root, so the environment is read, and no uid
// but root can be taken.
#include "host/linux/panel_rights.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "tests/privsep/sandbox_guard.h"
#include "tests/support/scoped_env.h"

namespace tamrel::testing {
namespace {

using linux_host::Identity;

constexpr uid_t kNobody = 65534;

struct Expected {
  uid_t uid;
  gid_t gid;  // 0: the passwd entry's group of `uid`, or nogroup without one
};

gid_t PasswdGroup(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr && entry->pw_gid != 0 ? entry->pw_gid : 65534;
}

TEST(UnprivilegedIdentity, TheUserThatSudoOrPkexecNamesElseNobody) {
  struct Row {
    const char* what;
    const char* sudoUid;
    const char* sudoGid;
    const char* pkexecUid;
    Expected expected;
  };
  const Row rows[] = {
      {"sudo", "1000", "1000", nullptr, {1000, 1000}},
      {"sudo without a group", "1000", nullptr, nullptr, {1000, 0}},
      {"sudo naming group root", "1000", "0", nullptr, {1000, 0}},
      {"pkexec", nullptr, nullptr, "1000", {1000, 0}},
      {"sudo before pkexec", "1001", "1001", "1000", {1001, 1001}},
      {"nobody named", nullptr, nullptr, nullptr, {kNobody, 65534}},
      {"sudo naming root", "0", "0", nullptr, {kNobody, 65534}},
      {"empty", "", "", "", {kNobody, 65534}},
      {"not a number", "alice", nullptr, nullptr, {kNobody, 65534}},
      {"negative", "-5", nullptr, nullptr, {kNobody, 65534}},
      {"trailing text", "1000x", nullptr, nullptr, {kNobody, 65534}},
      {"the unchanged id", "4294967295", nullptr, nullptr, {kNobody, 65534}},
      {"past the range", "99999999999", nullptr, nullptr, {kNobody, 65534}},
      {"bad sudo, good pkexec", "x", nullptr, "1000", {1000, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedEnv sudoUid("SUDO_UID", row.sudoUid);
    ScopedEnv sudoGid("SUDO_GID", row.sudoGid);
    ScopedEnv pkexecUid("PKEXEC_UID", row.pkexecUid);
    const Identity who = linux_host::UnprivilegedIdentity();
    EXPECT_EQ(who.uid, row.expected.uid);
    EXPECT_EQ(who.gid, row.expected.gid != 0 ? row.expected.gid : PasswdGroup(row.expected.uid));
    EXPECT_NE(who.uid, 0u);
    EXPECT_NE(who.gid, 0u);
  }
}

std::map<std::string, std::string> OwnStatus() {
  std::map<std::string, std::string> fields;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    const auto colon = line.find(':');
    const auto value = line.find_first_not_of(" \t", colon + 1);
    if (colon != std::string::npos && value != std::string::npos)
      fields[line.substr(0, colon)] = line.substr(value);
  }
  return fields;
}

// Root of a namespace that maps only root: it stays uid 0, keeps the clock
// right alone to hand on (in the bounding set too, for a helper with a file
// capability), then nothing at all, and can gain nothing back.
TEST(PanelRights, WhereOnlyRootIsMappedEveryCapabilityGoes) {
  ASSERT_TRUE(linux_host::StartedWithRights());
  const pid_t child = fork();
  if (child == 0) {
    const Identity who = linux_host::UnprivilegedIdentity();
    const linux_host::FirstStep step = linux_host::BecomeKeepingClockRight(who, 0);
    if (step.became != linux_host::Became::RootStill) _exit(2);
    auto status = OwnStatus();
    // CAP_SETPCAP stays permitted, not effective, to take CAP_SYS_TIME out
    // of the bounding set once the helper has it.
    const bool handsOnTheRight =
        status["CapPrm"] == "0000000002000100" && status["CapAmb"] == "0000000002000000" &&
        status["CapEff"] == "0000000000000000" && status["CapBnd"] == "0000000002000000";
    if (!handsOnTheRight) _exit(3);
    if (!linux_host::DropRemainingRights(step.kept)) _exit(4);
    status = OwnStatus();
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
      if (status[set] != "0000000000000000") _exit(5);
    }
    if (status["NoNewPrivs"] != "1") _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not RootStill, 3: not only the clock right to hand "
                                       "on, 4: refused, 5: a capability left, 6: no NNP";
}

}  // namespace
}  // namespace tamrel::testing

int main(int argc, char** argv) {
  if (!tamrel::testing::InsideUserNamespace()) {
    std::fputs("panel_rights_tests: runs only inside a user namespace; ctest starts it in one\n",
               stderr);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
