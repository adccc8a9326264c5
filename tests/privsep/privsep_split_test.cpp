// The split at start, seen from outside: runs privsep_probe (with its
// capabilities narrowed by setpriv where a row asks) and reads what it
// reports about its processes. ctest starts this inside a user namespace;
// main() refuses to run anywhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/privsep/sandbox_guard.h"

namespace tamrel::testing {
namespace {

constexpr unsigned long long kClockRight = 1ULL << 25;  // CAP_SYS_TIME

struct ProbeRun {
  pid_t pid = -1;  // the process the probe started as
  int status = -1;
  std::map<std::string, std::string> report;

  std::string Text(const std::string& key) const {
    const auto found = report.find(key);
    return found == report.end() ? "(missing)" : found->second;
  }
  long long Number(const std::string& key) const {
    const auto found = report.find(key);
    return found == report.end() ? -1 : std::stoll(found->second);
  }
  unsigned long long Caps(const std::string& key) const {
    const auto found = report.find(key);
    return found == report.end() ? ~0ULL : std::stoull(found->second, nullptr, 16);
  }
};

// Lines "key value" or "key:\tvalue"; "set-date 0 1" keeps "0 1".
std::map<std::string, std::string> ParseReport(const std::string& text) {
  std::map<std::string, std::string> report;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto cut = line.find_first_of(" \t");
    if (cut == std::string::npos) continue;
    std::string key = line.substr(0, cut);
    if (!key.empty() && key.back() == ':') key.pop_back();
    report[key] = line.substr(line.find_first_not_of(" \t", cut));
  }
  return report;
}

std::vector<std::string> ProbeCommand(std::vector<std::string> setpriv,
                                      std::vector<std::string> args) {
  std::vector<std::string> command;
  if (!setpriv.empty()) {
    command.push_back(TAMREL_SETPRIV);
    command.insert(command.end(), setpriv.begin(), setpriv.end());
  }
  command.push_back(TAMREL_PRIVSEP_PROBE);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Appends what `fd` has to `text`: false at its end, or after a generous
// time-out against hangs.
bool ReadSome(int fd, std::string& text) {
  pollfd readable{fd, POLLIN, 0};
  char buffer[4096];
  if (poll(&readable, 1, 30'000) != 1) return false;
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  text.append(buffer, static_cast<size_t>(got));
  return true;
}

struct RunOptions {
  // Looks at the probe from outside once it has said "ready" (mode hold).
  std::function<void(pid_t)> whileHeld;
  // Start it with SIGCHLD ignored, as some launchers do.
  bool ignoringChildSignal = false;
};

[[noreturn]] void ExecProbe(const std::vector<std::string>& command, const RunOptions& options,
                            int in, int out) {
  if (options.ignoringChildSignal) signal(SIGCHLD, SIG_IGN);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Runs `command` with stdin and stdout on pipes. Once it has said "ready"
// (mode hold), `whileHeld` looks at it; then its stdin is closed, its
// output read until every writer is gone, and the first process reaped.
ProbeRun RunProbe(const std::vector<std::string>& command, const RunOptions& options = {}) {
  ProbeRun run;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return run;
  run.pid = fork();
  if (run.pid == 0) ExecProbe(command, options, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  std::string text;
  while (text.find("ready\n") == std::string::npos && ReadSome(out[0], text)) {
  }
  if (options.whileHeld && run.pid > 0) options.whileHeld(run.pid);
  close(in[1]);
  while (ReadSome(out[0], text)) {
  }
  close(out[0]);
  if (run.pid > 0) waitpid(run.pid, &run.status, 0);
  run.report = ParseReport(text);
  return run;
}

// What each open descriptor of `pid` refers to.
std::vector<std::string> OpenDescriptors(pid_t pid) {
  std::vector<std::string> targets;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    targets.push_back(std::filesystem::read_symlink(entry.path()).string());
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

int ExitStatus(const ProbeRun& run) {
  return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

// Every capability set of the child that runs the program, and of its
// parent, as the probe read them from /proc/PID/status.
void ExpectSplitWithChildHoldingNothing(const ProbeRun& run,
                                        unsigned long long childBoundingAllowed) {
  EXPECT_EQ(run.Number("split"), 1);
  EXPECT_NE(run.Number("pid"), run.pid) << "two processes";
  EXPECT_EQ(run.Number("ppid"), run.pid) << "the first one is the parent";
  for (const char* set : {"self.CapEff", "self.CapPrm", "self.CapInh", "self.CapAmb"}) {
    EXPECT_EQ(run.Caps(set), 0u) << set;
  }
  EXPECT_EQ(run.Caps("self.CapBnd") & ~childBoundingAllowed, 0u);
  EXPECT_EQ(run.Number("self.NoNewPrivs"), 1);
  EXPECT_EQ(run.Caps("parent.CapEff"), kClockRight);
  EXPECT_EQ(run.Caps("parent.CapPrm"), kClockRight);
  EXPECT_EQ(run.Caps("parent.CapInh"), 0u);
  EXPECT_EQ(run.Caps("parent.CapAmb"), 0u);
  EXPECT_EQ(run.Caps("parent.CapBnd") & ~kClockRight, 0u);
}

// Root of the namespace: every capability, so the bounding sets shrink too.
TEST(SplitWithTheRight, ChildHoldsNoCapabilityAndParentOnlyTheClockRight) {
  const ProbeRun run = RunProbe(ProbeCommand({}, {"exit", "0"}));
  ExpectSplitWithChildHoldingNothing(run, 0);
  EXPECT_EQ(run.Caps("self.CapBnd"), 0u);
  EXPECT_EQ(run.Caps("parent.CapBnd"), kClockRight);
  EXPECT_EQ(ExitStatus(run), 0);
}

// As with `setcap cap_sys_time+ep`: the clock right alone, no CAP_SETPCAP
// to shrink the bounding set with; no-new-privileges stands in for it.
TEST(SplitWithTheRight, ClockRightAloneSplitsTheSameWay) {
  const ProbeRun run = RunProbe(ProbeCommand(
      {"--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all,+sys_time"},
      {"exit", "0"}));
  ExpectSplitWithChildHoldingNothing(run, kClockRight);
  EXPECT_EQ(ExitStatus(run), 0);
}

// Nothing the program was started with (its terminal, pipes, other files)
// stays open in the parent: only /dev/null on 0-2, the channel and the
// child's pidfd.
TEST(SplitWithTheRight, ParentKeepsNoInheritedDescriptor) {
  const int inherited = open("/dev/zero", O_RDONLY);  // no CLOEXEC: the probe gets it
  ASSERT_GE(inherited, 0);
  std::vector<std::string> parentFds;
  RunOptions options;
  options.whileHeld = [&](pid_t parent) { parentFds = OpenDescriptors(parent); };
  const ProbeRun run = RunProbe(ProbeCommand({}, {"hold"}), options);
  close(inherited);
  EXPECT_EQ(run.Number("split"), 1);
  ASSERT_EQ(parentFds.size(), 5u);
  EXPECT_EQ(parentFds[0], "/dev/null");
  EXPECT_EQ(parentFds[1], "/dev/null");
  EXPECT_EQ(parentFds[2], "/dev/null");
  EXPECT_EQ(parentFds[3], "anon_inode:[pidfd]");
  EXPECT_EQ(parentFds[4].rfind("socket:", 0), 0u) << parentFds[4];
  EXPECT_EQ(ExitStatus(run), 0);
}

TEST(SplitWithTheRight, ParentEndsWithTheChildsStatus) {
  struct Row {
    std::vector<std::string> args;
    int expected;
  };
  const Row rows[] = {
      {{"exit", "0"}, 0},
      {{"exit", "7"}, 7},
      {{"exit", "255"}, 255},
      {{"signal", std::to_string(SIGTERM)}, 128 + SIGTERM},
      {{"signal", std::to_string(SIGKILL)}, 128 + SIGKILL},
  };
  for (const bool ignoringChildSignal : {false, true}) {
    RunOptions options;
    options.ignoringChildSignal = ignoringChildSignal;
    for (const Row& row : rows) {
      const ProbeRun run = RunProbe(ProbeCommand({}, row.args), options);
      SCOPED_TRACE(row.args[0] + " " + row.args[1] +
                   (ignoringChildSignal ? ", started with SIGCHLD ignored" : ""));
      EXPECT_EQ(run.Number("split"), 1);
      EXPECT_EQ(ExitStatus(run), row.expected);
    }
  }
}

// The request crosses to the parent, which calls the real setter: inside
// the namespace the system refuses, and the refusal comes back.
TEST(SplitWithTheRight, RequestReachesTheRealClockWhichTheSandboxRefuses) {
  const ProbeRun run = RunProbe(ProbeCommand({}, {"set-date"}));
  EXPECT_EQ(run.Number("split"), 1);
  EXPECT_EQ(run.Text("set-date"), "0 " + std::to_string(EPERM));
}

TEST(SplitWithTheRight, RequestsFailOnceTheParentHasGone) {
  const ProbeRun run = RunProbe(ProbeCommand({}, {"orphan"}));
  EXPECT_EQ(run.Number("split"), 1);
  EXPECT_EQ(run.Number("parent-gone"), 1);
  EXPECT_EQ(run.Text("set-date"), "0 " + std::to_string(EPERM));
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL);
}

TEST(WithoutTheRight, OneProcessLeftAsItWas) {
  const std::vector<std::string> narrowings[] = {
      {"--inh-caps=-sys_time", "--bounding-set=-sys_time"},  // root without it
      {"--inh-caps=-all", "--bounding-set=-all"},            // no capability at all
  };
  for (const std::vector<std::string>& narrowing : narrowings) {
    SCOPED_TRACE(narrowing.back());
    const ProbeRun run = RunProbe(ProbeCommand(narrowing, {"set-date"}));
    EXPECT_EQ(run.Number("split"), 0);
    EXPECT_EQ(run.Number("pid"), run.pid);
    EXPECT_EQ(run.Caps("self.CapEff") & kClockRight, 0u);
    // Nothing was dropped or locked: the sets are as setpriv left them.
    EXPECT_EQ(run.Caps("self.CapEff"), run.Caps("self.CapBnd"));
    EXPECT_EQ(run.Number("self.NoNewPrivs"), 0);
    EXPECT_EQ(run.Text("set-date"), "0 " + std::to_string(EPERM));
    EXPECT_EQ(ExitStatus(run), 0);
  }
}

}  // namespace
}  // namespace tamrel::testing

int main(int argc, char** argv) {
  if (!tamrel::testing::InsideUserNamespace()) {
    std::fputs("privsep_split_tests: runs only inside a user namespace, where the real "
               "clock cannot be set; ctest starts it in one\n", stderr);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
