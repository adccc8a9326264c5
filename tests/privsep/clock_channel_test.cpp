// The helper's serve loop and the panel's requester, over a real
// socketpair, with a fake clock behind the helper; and the one way both
// send and receive a record. Nothing here can reach the system clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/linux/clock_helper/priv_clock_helper.h"
#include "host/linux/clock_protocol.h"
#include "host/linux/clock_requester.h"
#include "tests/privsep/fake_clock.h"

namespace tamrel::testing {
namespace {

using linux_host::ClockAnswer;
using linux_host::ClockAnswerKind;
using linux_host::ClockRequest;
using linux_host::ClockRequester;
using linux_host::ComposeSetDate;
using linux_host::ComposeSetTime;
using linux_host::Received;
using linux_host::ServeClockRequests;
using linux_host::ServeEnd;

std::vector<unsigned char> Bytes(const ClockRequest& request) {
  std::vector<unsigned char> bytes(sizeof request);
  std::memcpy(bytes.data(), &request, sizeof request);
  return bytes;
}

ClockRequest OfKind(std::uint32_t kind) {
  ClockRequest request = ComposeSetDate({2015, 6, 3});
  request.kind = kind;
  return request;
}

constexpr ClockAnswer kDone{static_cast<std::uint32_t>(ClockAnswerKind::Done), 0};

// One socketpair: the helper's end served by ServeClockRequests on a
// thread, the panel's end used raw or through a ClockRequester.
class ClockChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenChannel(); }
  void TearDown() override { CloseChannel(); }

  void OpenChannel() {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    helperEnd_ = ends[0];
    panelEnd_ = ends[1];
  }

  void CloseChannel() {
    ClosePanelEnd();
    if (helper_.joinable()) helper_.join();
    if (helperEnd_ >= 0) close(helperEnd_);
    helperEnd_ = -1;
  }

  // The helper's greeting first, as the real one sends it; raw
  // exchanges go without.
  void StartHelper(bool greet = true) {
    helper_ = std::thread([this, greet] {
      if (greet) linux_host::SendRecord(helperEnd_, kDone);
      end_ = ServeClockRequests(helperEnd_, clock_.Setting());
    });
  }

  // Hands the panel's end to a requester; the fixture no longer closes it.
  ClockRequester Requester() { return ClockRequester(std::exchange(panelEnd_, -1)); }

  void ClosePanelEnd() {
    if (panelEnd_ >= 0) close(panelEnd_);
    panelEnd_ = -1;
  }

  // Waits for the serve loop to end by itself.
  ServeEnd JoinHelper() {
    helper_.join();
    return end_;
  }

  void SendRaw(const std::vector<unsigned char>& bytes) {
    ASSERT_EQ(send(panelEnd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  std::optional<ClockAnswer> ReadAnswer() {
    pollfd ready{panelEnd_, POLLIN, 0};
    ClockAnswer answer;
    if (poll(&ready, 1, 5000) != 1 ||
        recv(panelEnd_, &answer, sizeof answer, 0) != static_cast<ssize_t>(sizeof answer)) {
      return std::nullopt;
    }
    return answer;
  }

  FakeClock clock_;
  int helperEnd_ = -1;
  int panelEnd_ = -1;
  std::thread helper_;
  ServeEnd end_ = ServeEnd::ChannelClosed;
};

TEST_F(ClockChannelTest, ValidRequestsAreAppliedInOrder) {
  StartHelper();
  {
    ClockRequester requester = Requester();
    EXPECT_TRUE(requester.RequestSetDate({2015, 6, 3}));
    EXPECT_TRUE(requester.RequestSetTime({8, 30, 5}));
    EXPECT_TRUE(requester.RequestSetDate({2016, 2, 29}));
    EXPECT_TRUE(requester.RequestSetTime({23, 59, 59}));
    EXPECT_TRUE(requester.RequestSetTime({0, 0, 0}));
    EXPECT_TRUE(requester.RequestSetDate({2000, 2, 29}));
  }
  EXPECT_EQ(JoinHelper(), ServeEnd::ChannelClosed);
  const std::vector<ClockCall> expected = {DateValue{2015, 6, 3},  TimeValue{8, 30, 5},
                                           DateValue{2016, 2, 29}, TimeValue{23, 59, 59},
                                           TimeValue{0, 0, 0},     DateValue{2000, 2, 29}};
  EXPECT_EQ(clock_.applied, expected);
}

TEST_F(ClockChannelTest, ImpossibleDatesAndTimesAreRefusedAndTheClockLeftAlone) {
  struct Row {
    const char* what;
    ClockRequest request;
  };
  const Row rows[] = {
      {"30 February 2015", ComposeSetDate({2015, 2, 30})},
      {"29 February 2015, not a leap year", ComposeSetDate({2015, 2, 29})},
      {"29 February 2100, a century", ComposeSetDate({2100, 2, 29})},
      {"31 April", ComposeSetDate({2015, 4, 31})},
      {"month 0", ComposeSetDate({2015, 0, 1})},
      {"month 13", ComposeSetDate({2015, 13, 1})},
      {"day 0", ComposeSetDate({2015, 6, 0})},
      {"day -1", ComposeSetDate({2015, 6, -1})},
      {"all zero date", ComposeSetDate({0, 0, 0})},
      {"24:00:00", ComposeSetTime({24, 0, 0})},
      {"23:60:00", ComposeSetTime({23, 60, 0})},
      {"23:59:60", ComposeSetTime({23, 59, 60})},
      {"-1:00:00", ComposeSetTime({-1, 0, 0})},
      {"00:-1:00", ComposeSetTime({0, -1, 0})},
      {"extreme hour", ComposeSetTime({INT32_MAX, 0, 0})},
  };
  StartHelper(false);
  for (const Row& row : rows) {
    SendRaw(Bytes(row.request));
    const std::optional<ClockAnswer> answer = ReadAnswer();
    ASSERT_TRUE(answer.has_value()) << row.what;
    EXPECT_EQ(answer->kind, static_cast<std::uint32_t>(ClockAnswerKind::Refused)) << row.what;
    EXPECT_EQ(answer->error, EINVAL) << row.what;
  }
  // Refusals do not end the helper: a good request still goes through.
  SendRaw(Bytes(ComposeSetTime({12, 0, 0})));
  const std::optional<ClockAnswer> answer = ReadAnswer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, static_cast<std::uint32_t>(ClockAnswerKind::Done));
  ClosePanelEnd();
  EXPECT_EQ(JoinHelper(), ServeEnd::ChannelClosed);
  EXPECT_EQ(clock_.applied, (std::vector<ClockCall>{TimeValue{12, 0, 0}}));
}

TEST_F(ClockChannelTest, RequesterReportsRefusalsWithTheirReason) {
  StartHelper();
  ClockRequester requester = Requester();
  errno = 0;
  EXPECT_FALSE(requester.RequestSetDate({2015, 2, 30}));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(requester.RequestSetTime({24, 0, 0}));
  EXPECT_EQ(errno, EINVAL);
  // The system's own refusal, e.g. no right over the clock.
  clock_.refuseWith = EPERM;
  errno = 0;
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(requester.RequestSetTime({8, 30, 5}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_TRUE(clock_.applied.empty());
}

TEST_F(ClockChannelTest, MalformedRecordEndsTheHelperWithoutTouchingTheClock) {
  struct Row {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> longer = Bytes(ComposeSetDate({2015, 6, 3}));
  longer.push_back(0);
  std::vector<unsigned char> shorter = Bytes(ComposeSetDate({2015, 6, 3}));
  shorter.pop_back();
  const Row rows[] = {
      {"empty record", {}},
      {"one byte", {1}},
      {"a set-date one byte short", shorter},
      {"a set-date one byte long", longer},
      {"an answer's size", std::vector<unsigned char>(sizeof(ClockAnswer), 1)},
      {"a page of zeros", std::vector<unsigned char>(4096, 0)},
      {"kind 0", Bytes(OfKind(0))},
      {"kind 3", Bytes(OfKind(3))},
      {"kind with a high bit", Bytes(OfKind(0x80000001u))},
      {"kind all ones", Bytes(OfKind(0xFFFFFFFFu))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CloseChannel();
    clock_.applied.clear();
    OpenChannel();
    StartHelper(false);
    SendRaw(Bytes(ComposeSetDate({2015, 6, 3})));
    ASSERT_TRUE(ReadAnswer().has_value());
    SendRaw(row.bytes);
    SendRaw(Bytes(ComposeSetTime({8, 30, 5})));  // must never be served
    EXPECT_EQ(JoinHelper(), ServeEnd::Malformed);
    EXPECT_EQ(clock_.applied, (std::vector<ClockCall>{DateValue{2015, 6, 3}}));
  }
}

TEST_F(ClockChannelTest, RequestsFailOnceTheHelperHasGone) {
  close(std::exchange(helperEnd_, -1));
  ClockRequester requester = Requester();
  errno = 0;
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(requester.RequestSetTime({8, 30, 5}));
  EXPECT_EQ(errno, EPERM);
}

// A helper that takes the request and dies before answering.
TEST_F(ClockChannelTest, RequestFailsWhenTheHelperDiesMidRequest) {
  helper_ = std::thread([this] {
    linux_host::SendRecord(helperEnd_, kDone);
    unsigned char record[64];
    (void)recv(helperEnd_, record, sizeof record, 0);
    close(std::exchange(helperEnd_, -1));
  });
  ClockRequester requester = Requester();
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  helper_.join();
  EXPECT_FALSE(requester.RequestSetTime({8, 30, 5}));
  EXPECT_TRUE(requester.Lost());
}

// A garbled answer must not be taken, nor leave a stray answer to be read
// as the next one's: the requester gives the channel up.
TEST_F(ClockChannelTest, GarbledAnswerGivesTheChannelUp) {
  helper_ = std::thread([this] {
    linux_host::SendRecord(helperEnd_, kDone);
    unsigned char record[64];
    (void)recv(helperEnd_, record, sizeof record, 0);
    const unsigned char garbled[sizeof(ClockAnswer) + 4] = {1};
    (void)send(helperEnd_, garbled, sizeof garbled, MSG_NOSIGNAL);
    // Answers "done" in advance: a requester still listening would take it.
    const ClockAnswer done{static_cast<std::uint32_t>(ClockAnswerKind::Done), 0};
    (void)send(helperEnd_, &done, sizeof done, MSG_NOSIGNAL);
  });
  ClockRequester requester = Requester();
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  helper_.join();
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_TRUE(requester.Lost());
}

// A helper that never answers must not hang the window for ever; it is
// lost, so a new one may be tried.
TEST_F(ClockChannelTest, SilentHelperFailsTheRequestAfterAWhile) {
  ClockRequester requester = Requester();
  EXPECT_FALSE(requester.Lost());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(requester.Lost());
}

// Lost is what a new helper could mend: one that went away or garbled its
// answer; not one that refused a request or holds no right, nor none.
TEST_F(ClockChannelTest, OnlyAHelperThatFailedToAnswerIsLost) {
  StartHelper();
  {
    ClockRequester requester = Requester();
    EXPECT_FALSE(requester.RequestSetDate({2015, 2, 30}));
    EXPECT_FALSE(requester.Lost()) << "a refused request";
    EXPECT_TRUE(requester.RequestSetDate({2015, 6, 3}));
    EXPECT_FALSE(requester.Lost());
  }
  JoinHelper();
  EXPECT_FALSE(ClockRequester().Lost()) << "no helper at all";
}

// A helper that holds no right says so first and ends: nothing is asked.
TEST_F(ClockChannelTest, HelperWithoutTheRightRefusesEveryRequest) {
  helper_ = std::thread([this] {
    linux_host::SendRecord(
        helperEnd_, ClockAnswer{static_cast<std::uint32_t>(ClockAnswerKind::Refused), EPERM});
    close(std::exchange(helperEnd_, -1));
  });
  ClockRequester requester = Requester();
  helper_.join();
  errno = 0;
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(requester.RequestSetTime({8, 30, 5}));
  EXPECT_FALSE(requester.Lost()) << "another helper would hold no right either";
}

TEST_F(ClockChannelTest, RequesterWithoutHelperRefusesEveryRequest) {
  ClockRequester requester;
  errno = 0;
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(requester.Setting().setTime({8, 30, 5}));
}

TEST_F(ClockChannelTest, SettingGoesThroughTheRequester) {
  StartHelper();
  ClockRequester requester = Requester();
  const linux_host::ClockSetting setting = requester.Setting();
  EXPECT_TRUE(setting.setDate({2015, 6, 3}));
  EXPECT_TRUE(setting.setTime({8, 30, 5}));
  EXPECT_FALSE(setting.setTime({8, 60, 5}));
  EXPECT_EQ(clock_.applied, (std::vector<ClockCall>{DateValue{2015, 6, 3}, TimeValue{8, 30, 5}}));
}

void Interrupted(int) {}

// A signal handler installed without SA_RESTART (as a toolkit may) cuts a
// blocking wait short; the record must still arrive, both ways.
TEST_F(ClockChannelTest, InterruptedWaitsAreResumed) {
  struct sigaction interrupting {};
  struct sigaction before {};
  interrupting.sa_handler = Interrupted;
  ASSERT_EQ(sigaction(SIGALRM, &interrupting, &before), 0);
  const itimerval often{{0, 20'000}, {0, 20'000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &often, nullptr), 0);
  std::thread late([this] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the waiting thread takes them
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    linux_host::SendRecord(helperEnd_, kDone);
  });
  ClockAnswer answer;
  const Received got = linux_host::ReceiveRecord(panelEnd_, answer);
  late.join();
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  ASSERT_EQ(got, Received::Record);
  EXPECT_EQ(answer.kind, kDone.kind);
}

// Exactly one record's length is a record; anything else is not, and an
// empty record is malformed unless the peer has hung up.
TEST_F(ClockChannelTest, OnlyARecordOfExactlyItsSizeIsReceived) {
  struct Row {
    const char* what;
    std::size_t length;
    Received expected;
  };
  const Row rows[] = {
      {"exact", sizeof(ClockAnswer), Received::Record},
      {"one byte short", sizeof(ClockAnswer) - 1, Received::Malformed},
      {"one byte long", sizeof(ClockAnswer) + 1, Received::Malformed},
      {"far too long", 4096, Received::Malformed},
      {"empty, peer still there", 0, Received::Malformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<unsigned char> bytes(row.length, 1);
    ASSERT_EQ(send(helperEnd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ClockAnswer answer;
    EXPECT_EQ(linux_host::ReceiveRecord(panelEnd_, answer), row.expected);
  }
  close(std::exchange(helperEnd_, -1));
  ClockAnswer answer;
  EXPECT_EQ(linux_host::ReceiveRecord(panelEnd_, answer), Received::Closed);
  EXPECT_FALSE(linux_host::SendRecord(panelEnd_, answer));  // and no SIGPIPE
}

}  // namespace
}  // namespace tamrel::testing
