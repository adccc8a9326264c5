// tamrel-clock as the program runs it, seen from outside: started on a
// socketpair (directly, through setpriv, or by the panel's StartClockHelper),
// with the real clock behind it. ctest starts this inside a user
// namespace, where the system refuses every clock setting; main() refuses
// to run anywhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/linux/clock_helper/clock_channel.h"
#include "host/linux/clock_requester.h"
#include "support/clock_channel_cases.h"
#include "tests/privsep/sandbox_guard.h"

namespace tamrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr unsigned long long kClockRight = 1ULL << 25;  // CAP_SYS_TIME
constexpr std::uint32_t kDone = static_cast<std::uint32_t>(ClockAnswerKind::Done);
constexpr std::int64_t kNoFloor = std::numeric_limits<std::int64_t>::min();
constexpr int kMalformedStatus = 76;
constexpr int kNoRightStatus = 77;
constexpr int kNoChannelStatus = 64;

// The helper's exit status, or -1 if it has not ended within a generous
// while (it is killed then).
int WaitForEnd(pid_t pid) {
  for (int tries = 0; tries < 1000; ++tries) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ended < 0) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::optional<ClockAnswer> ReadAnswer(int channel) {
  pollfd readable{channel, POLLIN, 0};
  ClockAnswer answer;
  if (poll(&readable, 1, 10'000) != 1 ||
      linux_host::ReceiveRecord(channel, answer) != linux_host::Received::Record) {
    return std::nullopt;
  }
  return answer;
}

std::map<std::string, std::string> ProcStatus(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    const auto colon = line.find(':');
    const auto value = line.find_first_not_of(" \t", colon + 1);
    if (colon == std::string::npos || value == std::string::npos) continue;
    fields[line.substr(0, colon)] = line.substr(value);
  }
  return fields;
}

unsigned long long Caps(const std::map<std::string, std::string>& status, const char* set) {
  const auto found = status.find(set);
  return found == status.end() ? ~0ULL : std::stoull(found->second, nullptr, 16);
}

// What each open descriptor of `pid` refers to, by number.
std::map<int, std::string> OpenDescriptors(pid_t pid) {
  std::map<int, std::string> targets;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    targets[std::stoi(entry.path().filename())] =
        std::filesystem::read_symlink(entry.path()).string();
  }
  return targets;
}

bool MapsMention(pid_t pid, const std::string& word) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(word) != std::string::npos;
}

// A helper started by the test: `channel` is the panel's end.
struct Started {
  pid_t pid = -1;
  int channel = -1;
  ~Started() {
    if (channel >= 0) close(channel);
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  int End() {
    close(channel);
    channel = -1;
    return WaitForEnd(std::exchange(pid, -1));
  }
};

enum class ChannelOn3 { Socket, Pipe, Closed };

// Starts the helper (through setpriv when `narrowing` is given) with the
// test's own stdin, stdout and stderr and an inherited /dev/zero besides:
// the helper must let go of them itself.
void Spawn(Started& started, const std::vector<std::string>& narrowing = {},
           ChannelOn3 on3 = ChannelOn3::Socket) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  std::vector<std::string> command;
  if (!narrowing.empty()) {
    command.push_back(TAMREL_SETPRIV);
    command.insert(command.end(), narrowing.begin(), narrowing.end());
  }
  command.push_back(TAMREL_CLOCK_HELPER);
  started.pid = fork();
  if (started.pid == 0) {
    if (open("/dev/zero", O_RDONLY) < 0) _exit(126);  // inherited, not close-on-exec
    if (on3 == ChannelOn3::Socket) dup2(ends[1], 3);
    if (on3 == ChannelOn3::Pipe) dup2(pipeEnds[0], 3);
    if (on3 == ChannelOn3::Closed) close(3);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  started.channel = ends[0];
}

const std::vector<std::string> kWithoutTheRight = {"--inh-caps=-sys_time",
                                                   "--bounding-set=-sys_time"};

DateValue Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TEST(ClockHelper, KeepsOnlyTheClockRight) {
  struct Row {
    const char* what;
    std::vector<std::string> narrowing;
  };
  const Row rows[] = {
      // Every capability, CAP_SETPCAP included: the bounding set shrinks too.
      {"root of the namespace", {}},
      // As with `setcap cap_sys_time+ep`: no CAP_SETPCAP to shrink with.
      {"the clock right alone",
       {"--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all,+sys_time"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Started helper;
    Spawn(helper, row.narrowing);
    const std::optional<ClockAnswer> greeting = ReadAnswer(helper.channel);
    ASSERT_TRUE(greeting.has_value());
    EXPECT_EQ(greeting->kind, kDone);
    const auto status = ProcStatus(helper.pid);
    EXPECT_EQ(Caps(status, "CapEff"), kClockRight);
    EXPECT_EQ(Caps(status, "CapPrm"), kClockRight);
    EXPECT_EQ(Caps(status, "CapInh"), 0u);
    EXPECT_EQ(Caps(status, "CapAmb"), 0u);
    EXPECT_EQ(Caps(status, "CapBnd"), kClockRight);
    EXPECT_EQ(status.at("NoNewPrivs"), "1");
    EXPECT_EQ(helper.End(), 0);
  }
}

// Its terminal, pipes and files stay out of reach; nor does it carry Qt or
// any network library.
TEST(ClockHelper, HoldsNothingButItsChannel) {
  Started helper;
  Spawn(helper);
  ASSERT_TRUE(ReadAnswer(helper.channel).has_value());
  const std::map<int, std::string> fds = OpenDescriptors(helper.pid);
  ASSERT_EQ(fds.size(), 4u);
  EXPECT_EQ(fds.at(0), "/dev/null");
  EXPECT_EQ(fds.at(1), "/dev/null");
  EXPECT_EQ(fds.at(2), "/dev/null");
  EXPECT_EQ(fds.at(3).rfind("socket:", 0), 0u) << fds.at(3);
  for (const char* library : {"libQt", "libssl", "libcrypto", "libicu"}) {
    EXPECT_FALSE(MapsMention(helper.pid, library)) << library;
  }
  EXPECT_EQ(helper.End(), 0);
}

// The shared table against the real helper: impossible instants are
// refused by its own checks (Invalid), sane ones reach clock_settime, which
// the sandbox refuses (NoRight), and a malformed record ends it unanswered.
TEST(ClockHelper, ChecksEachRecordBeforeTheClockSeesIt) {
  for (const ChannelCase& row : ClockChannelCases(BuildFloor())) {
    SCOPED_TRACE(row.what);
    Started helper;
    Spawn(helper);
    ASSERT_TRUE(ReadAnswer(helper.channel).has_value());
    ASSERT_EQ(send(helper.channel, row.bytes.data(), row.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(row.bytes.size()));
    if (row.does == HelperDoes::EndsUnasked) {
      EXPECT_FALSE(ReadAnswer(helper.channel).has_value());
      EXPECT_EQ(WaitForEnd(std::exchange(helper.pid, -1)), kMalformedStatus);
      continue;
    }
    const std::optional<ClockAnswer> answer = ReadAnswer(helper.channel);
    ASSERT_TRUE(answer.has_value());
    // Past its checks, the system refuses: the sandbox the right (NoRight),
    // the kernel an instant past its own range (Failed).
    const std::optional<ClockRefusal> outcome = OutcomeOf(*answer);
    if (row.does == HelperDoes::Sets) {
      EXPECT_TRUE(outcome == ClockRefusal::NoRight || outcome == ClockRefusal::Failed);
    } else {
      EXPECT_EQ(outcome, ClockRefusal::Invalid);
    }
    EXPECT_EQ(helper.End(), 0) << "the end of the channel ends it";
  }
}

TEST(ClockHelper, WithoutTheRightSaysRefusedAndEnds) {
  Started helper;
  Spawn(helper, kWithoutTheRight);
  const std::optional<ClockAnswer> greeting = ReadAnswer(helper.channel);
  ASSERT_TRUE(greeting.has_value());
  EXPECT_EQ(OutcomeOf(*greeting), ClockRefusal::NoRight);
  EXPECT_EQ(WaitForEnd(std::exchange(helper.pid, -1)), kNoRightStatus);
}

TEST(ClockHelper, WithoutAChannelOnDescriptor3EndsAtOnce) {
  for (const ChannelOn3 on3 : {ChannelOn3::Closed, ChannelOn3::Pipe}) {
    SCOPED_TRACE(on3 == ChannelOn3::Closed ? "closed" : "a pipe");
    Started helper;
    Spawn(helper, {}, on3);
    EXPECT_EQ(WaitForEnd(std::exchange(helper.pid, -1)), kNoChannelStatus);
  }
}

// The panel dies while the channel is still open elsewhere (here, in the
// test): the helper goes with it all the same.
TEST(ClockHelper, EndsWhenThePanelDies) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);  // the orphaned helper comes here
  int ends[2], report[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t panel = fork();
  if (panel == 0) {
    const pid_t helper = fork();
    if (helper == 0) {
      dup2(ends[1], 3);
      execl(TAMREL_CLOCK_HELPER, "tamrel-clock", nullptr);
      _exit(127);
    }
    (void)!write(report[1], &helper, sizeof helper);
    pause();
    _exit(0);
  }
  close(ends[1]);
  close(report[1]);
  pid_t helper = -1;
  ASSERT_EQ(read(report[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
  close(report[0]);
  ASSERT_TRUE(ReadAnswer(ends[0]).has_value());
  kill(panel, SIGKILL);
  waitpid(panel, nullptr, 0);
  EXPECT_EQ(WaitForEnd(helper), 128 + SIGKILL);
  close(ends[0]);
}

// The panel's own way to the helper.
pid_t OnlyChild() {
  std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
  pid_t child = -1, another = -1;
  children >> child >> another;
  return another == -1 ? child : -1;
}

// From /proc/PID/stat: the session the process leads or belongs to, and
// its controlling terminal (0 for none).
struct SessionAndTerminal {
  long session = -1;
  long terminal = -1;
};

SessionAndTerminal SessionOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string state;
  long parent = 0, group = 0;
  SessionAndTerminal found;
  fields >> state >> parent >> group >> found.session >> found.terminal;
  return found;
}

bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Terms under which the panel sends what only the helper's floor refuses.
linux_host::RequestTerms BelowTheHelpersFloor(std::chrono::milliseconds answerWait = 5s) {
  linux_host::RequestTerms terms;
  terms.floor = kNoFloor;
  terms.answerWait = answerWait;
  return terms;
}

TEST(StartClockHelper, RequestsReachTheHelperWhichHoldsOnlyItsChannel) {
  const int inherited = open("/dev/zero", O_RDONLY);  // not close-on-exec
  {
    linux_host::ClockRequester requester =
        linux_host::StartClockHelper(TAMREL_CLOCK_HELPER, BelowTheHelpersFloor());
    errno = 0;
    EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
    EXPECT_EQ(errno, EINVAL) << "only the helper tells EINVAL";
    const pid_t helper = OnlyChild();
    ASSERT_GT(helper, 0);
    const std::map<int, std::string> fds = OpenDescriptors(helper);
    EXPECT_EQ(fds.size(), 4u);
    EXPECT_EQ(fds.at(0), "/dev/null");
    EXPECT_EQ(fds.at(3).rfind("socket:", 0), 0u);
    // A session of its own, without the panel's terminal.
    const SessionAndTerminal session = SessionOf(helper);
    EXPECT_EQ(session.session, helper);
    EXPECT_EQ(session.terminal, 0);
    EXPECT_FALSE(requester.RequestSetDate(Today()));
    EXPECT_EQ(errno, EPERM) << "the sandbox refuses the real clock";
  }
  close(inherited);
  EXPECT_TRUE(NoChildLeft());
}

TEST(StartClockHelper, MissingOrUnrunnableHelperRefusesSilently) {
  const std::string dir = std::filesystem::temp_directory_path() / "tamrel-helper-XXXXXX";
  std::vector<char> made(dir.begin(), dir.end());
  made.push_back('\0');
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const std::string place = made.data();
  std::filesystem::copy_file(TAMREL_CLOCK_HELPER, place + "/not-executable");
  chmod((place + "/not-executable").c_str(), 0644);
  const std::string paths[] = {"", place + "/missing", place + "/not-executable", place};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    linux_host::ClockRequester requester = linux_host::StartClockHelper(path);
    errno = 0;
    EXPECT_FALSE(requester.RequestSetDate({2015, 2, 30}));
    EXPECT_EQ(errno, EPERM) << "no helper answered";
    EXPECT_FALSE(requester.RequestSetTime({12, 0, 0}));
    EXPECT_TRUE(NoChildLeft());
  }
  std::filesystem::remove_all(place);
}

// A panel whose helper gets no right (here the bounding set lacks it).
TEST(StartClockHelper, HelperWithoutTheRightRefusesEverything) {
  const pid_t panel = fork();
  if (panel == 0) {
    if (prctl(PR_CAPBSET_DROP, 25 /* CAP_SYS_TIME */, 0, 0, 0) != 0) _exit(2);
    linux_host::ClockRequester requester = linux_host::StartClockHelper(TAMREL_CLOCK_HELPER);
    errno = 0;
    const bool refused = !requester.RequestSetDate({2015, 2, 30}) && errno == EPERM &&
                         !requester.RequestSetTime({12, 0, 0});
    requester = linux_host::ClockRequester();  // gives the helper up and reaps it
    _exit(refused && NoChildLeft() ? 0 : 1);
  }
  EXPECT_EQ(WaitForEnd(panel), 0);
}

// The helper dies with the thread that started it, so no other thread
// than the main one may start it.
TEST(StartClockHelper, OffTheMainThreadStartsNothing) {
  bool refused = false;
  std::thread([&] {
    linux_host::ClockRequester requester = linux_host::StartClockHelper(TAMREL_CLOCK_HELPER);
    errno = 0;
    refused = !requester.RequestSetDate({2015, 2, 30}) && errno == EPERM;
  }).join();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(NoChildLeft());
}

std::optional<std::string> StatusField(pid_t pid, const char* name) {
  const auto status = ProcStatus(pid);
  const auto found = status.find(name);
  if (found == status.end()) return std::nullopt;
  return found->second;
}

// A helper stopped past the answer's bound is ended; the next set-date
// starts a new one, a child of this thread's process like the first, and
// the set-time of the same pass does not.
TEST(ClockHelperLink, ALostHelperIsReplacedAtTheNextDate) {
  linux_host::ClockHelperLink link(TAMREL_CLOCK_HELPER, BelowTheHelpersFloor(500ms));
  EXPECT_TRUE(NoChildLeft()) << "no helper before the first set";
  errno = 0;
  EXPECT_FALSE(link.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EINVAL) << "the helper answered";
  const pid_t first = OnlyChild();
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  errno = 0;
  EXPECT_FALSE(link.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EPERM) << "the stopped helper answered";
  EXPECT_TRUE(NoChildLeft()) << "the lost helper is ended and reaped";
  EXPECT_FALSE(link.RequestSetTime({12, 0, 0}));
  EXPECT_TRUE(NoChildLeft()) << "a set-time starts no helper";
  errno = 0;
  EXPECT_FALSE(link.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EINVAL) << "a new helper checked it";
  const pid_t second = OnlyChild();
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(StatusField(second, "PPid"), std::to_string(getpid()));
  EXPECT_EQ(StatusField(second, "CapEff"), "0000000002000000");
  errno = 0;
  EXPECT_FALSE(link.RequestSetTime(linux_host::CurrentLocalNow().time));
  EXPECT_EQ(errno, EPERM) << "and it serves the time too";
}

// A helper started ahead (as before the panel gives up its rights) is the
// run's only one: stopped past the bound, it is waited for, and its late
// answer taken.
TEST(ClockHelperLink, AHelperStartedAheadIsWaitedFor) {
  linux_host::ClockHelperLink link(TAMREL_CLOCK_HELPER, BelowTheHelpersFloor(200ms));
  link.StartNow();
  const pid_t helper = OnlyChild();
  ASSERT_GT(helper, 0);
  ASSERT_EQ(kill(helper, SIGSTOP), 0);
  std::thread resume([helper] {
    std::this_thread::sleep_for(1s);
    kill(helper, SIGCONT);
  });
  errno = 0;
  EXPECT_FALSE(link.RequestSetDate({2015, 6, 3}));
  resume.join();
  EXPECT_EQ(errno, EINVAL) << "the late answer was not taken";
  EXPECT_EQ(OnlyChild(), helper) << "it was replaced";
}

// A directory of the test's own, gone at the end.
struct TempDir {
  std::string path;
  TempDir() {
    std::string pattern = std::filesystem::temp_directory_path() / "tamrel-helper-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

// Once the system has refused the right, the helper is let go and no
// other is started: later passes make no round trip. The helper is
// started through a script that counts its starts.
TEST(ClockHelperLink, ARefusedRightIsNotAskedForAgain) {
  const TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string starts = dir.path + "/starts";
  const std::string counting = dir.path + "/tamrel-clock";
  {
    std::ofstream script(counting);
    script << "#!/bin/sh\necho >>'" << starts << "'\nexec '" << TAMREL_CLOCK_HELPER << "'\n";
  }
  ASSERT_EQ(chmod(counting.c_str(), 0755), 0);
  linux_host::ClockHelperLink link(counting);
  for (int pass = 0; pass < 3; ++pass) {
    errno = 0;
    EXPECT_FALSE(link.RequestSetDate(Today()));
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(link.RequestSetTime(linux_host::CurrentLocalNow().time));
    EXPECT_TRUE(NoChildLeft()) << "pass " << pass;
  }
  std::ifstream lines(starts);
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'), 1);
}

}  // namespace
}  // namespace tamrel::testing

int main(int argc, char** argv) {
  if (!tamrel::testing::InsideUserNamespace()) {
    std::fputs(
        "clock_helper_tests: runs only inside a user namespace, where the real "
        "clock cannot be set; ctest starts it in one\n",
        stderr);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
