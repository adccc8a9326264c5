// The helper's serve loop and the panel's requester, over a real
// socketpair, with a fake clock behind the helper and a fake one before
// the requester; and the one way both send and receive a record. Nothing
// here can reach the system clock.
#include "host/linux/clock_helper/clock_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/civil_time.h"
#include "host/linux/clock_helper/priv_clock_helper.h"
#include "host/linux/clock_requester.h"
#include "support/clock_channel_cases.h"
#include "tests/privsep/fake_clock.h"

namespace tamrel::testing {
namespace {

using linux_host::ClockRequester;
using linux_host::Received;
using linux_host::RequestTerms;
using linux_host::ServeClockRequests;
using linux_host::ServeEnd;
using namespace std::chrono_literals;

constexpr std::int64_t kNoFloor = std::numeric_limits<std::int64_t>::min();
// The requester's clock: 2015-06-03 21:59:58.25 UTC, in a zone 8 hours east.
const std::int64_t kPanelNow = CivilSeconds({2015, 6, 3}, {21, 59, 58});
constexpr int kPanelOffset = 8 * 3600;

ClockRequest DateRecord(std::int64_t seconds) {
  return ComposeClockRequest(ClockRequestKind::SetDate, {seconds, 250'000'000});
}

ClockRequest TimeRecord(std::int64_t seconds) {
  return ComposeClockRequest(ClockRequestKind::SetTime, {seconds, 500'000'000});
}

// The panel's clock, stopped at kPanelNow, and a short bound, so that a
// silent helper is given up within the test's time.
RequestTerms PanelTerms(bool replaceable = true) {
  RequestTerms terms;
  terms.clock = {[] {
                   return std::optional<ClockInstant>({kPanelNow, 250'000'000});
                 },
                 [](std::int64_t) { return std::optional<int>(kPanelOffset); }};
  terms.floor = kChannelFloor;
  terms.answerWait = 200ms;
  terms.replaceable = replaceable;
  return terms;
}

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
      if (greet) linux_host::SendRecord(helperEnd_, DoneAnswer());
      end_ = ServeClockRequests(helperEnd_, clock_.Setter(), kChannelFloor);
    });
  }

  // Hands the panel's end to a requester; the fixture no longer closes it.
  ClockRequester Requester(RequestTerms terms = PanelTerms()) {
    return ClockRequester(std::exchange(panelEnd_, -1), -1, std::move(terms));
  }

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

  std::optional<ClockAnswer> ReadAnswer(int waitMs = 5000) {
    pollfd ready{panelEnd_, POLLIN, 0};
    ClockAnswer answer;
    if (poll(&ready, 1, waitMs) != 1 ||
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

// The shared table: each record after a good one, and a good one after it.
TEST_F(ClockChannelTest, EachRecordIsSetRefusedOrEndsTheHelper) {
  const std::int64_t june = CivilSeconds({2015, 6, 3}, {8, 30, 5});
  for (const ChannelCase& row : ClockChannelCases(kChannelFloor)) {
    SCOPED_TRACE(row.what);
    CloseChannel();
    clock_ = {};
    OpenChannel();
    StartHelper(false);
    SendRaw(RecordBytes(DateRecord(june)));
    ASSERT_EQ(OutcomeOf(ReadAnswer().value_or(ClockAnswer{})), ClockRefusal::None);
    SendRaw(row.bytes);
    std::vector<ClockInstant> applied = {{june, 250'000'000}};
    if (row.does == HelperDoes::EndsUnasked) {
      SendRaw(RecordBytes(TimeRecord(june)));  // must never be served
      EXPECT_EQ(JoinHelper(), ServeEnd::Malformed);
      EXPECT_FALSE(ReadAnswer(0).has_value());
      EXPECT_EQ(clock_.applied, applied);
      continue;
    }
    const std::optional<ClockAnswer> answer = ReadAnswer();
    ASSERT_TRUE(answer.has_value());
    if (row.does == HelperDoes::Sets) {
      EXPECT_EQ(OutcomeOf(*answer), ClockRefusal::None);
      ClockRequest request;
      std::memcpy(&request, row.bytes.data(), sizeof request);
      applied.push_back({request.seconds, static_cast<long>(request.nanoseconds)});
    } else {
      EXPECT_EQ(OutcomeOf(*answer), ClockRefusal::Invalid);
    }
    // The helper serves on either way.
    SendRaw(RecordBytes(TimeRecord(june)));
    EXPECT_EQ(OutcomeOf(ReadAnswer().value_or(ClockAnswer{})), ClockRefusal::None);
    applied.push_back({june, 500'000'000});
    ClosePanelEnd();
    EXPECT_EQ(JoinHelper(), ServeEnd::ChannelClosed);
    EXPECT_EQ(clock_.applied, applied);
  }
}

// Requests sent faster than they are answered are each answered once, in
// order, and set in order.
TEST_F(ClockChannelTest, RapidFireRequestsAreAnsweredInOrder) {
  StartHelper(false);
  constexpr int kRequests = 64;
  std::vector<ClockInstant> sent;
  for (int i = 0; i < kRequests; ++i) {
    const ClockRequest request = (i % 2 == 0 ? DateRecord : TimeRecord)(kChannelFloor + i);
    SendRaw(RecordBytes(request));
    sent.push_back({request.seconds, static_cast<long>(request.nanoseconds)});
  }
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(OutcomeOf(ReadAnswer().value_or(ClockAnswer{})), ClockRefusal::None) << i;
  }
  EXPECT_FALSE(ReadAnswer(50).has_value()) << "one answer each";
  ClosePanelEnd();
  EXPECT_EQ(JoinHelper(), ServeEnd::ChannelClosed);
  EXPECT_EQ(clock_.applied, sent);
}

// The requester works the instant out on the panel's clock and zone; the
// helper sets just that.
TEST_F(ClockChannelTest, TheRequesterSendsThePanelsInstant) {
  StartHelper();
  {
    ClockRequester requester = Requester();
    // Locally it is 2015-06-04 05:59:58.25 (+8).
    EXPECT_TRUE(requester.RequestSetDate({2016, 2, 29}));
    EXPECT_TRUE(requester.RequestSetTime({8, 30, 5}));
  }
  EXPECT_EQ(JoinHelper(), ServeEnd::ChannelClosed);
  const std::vector<ClockInstant> expected = {
      {CivilSeconds({2016, 2, 28}, {21, 59, 58}), 250'000'000},
      {CivilSeconds({2015, 6, 4}, {0, 30, 5}), 500'000'000}};
  EXPECT_EQ(clock_.applied, expected);
}

// What never reaches the helper, what it refuses, and how each reads.
TEST_F(ClockChannelTest, RefusalsComeWithTheirReason) {
  StartHelper();
  RequestTerms terms = PanelTerms();
  terms.floor = kNoFloor;  // the helper's own floor is the one that holds
  ClockRequester requester = Requester(terms);
  struct Row {
    const char* what;
    bool date;
    DateValue dateValue;
    TimeValue timeValue;
    int error;
    int asked;  // the helper's setter calls after the row
  };
  const Row rows[] = {
      {"30 February", true, {2015, 2, 30}, {}, EINVAL, 0},
      {"24:00:00", false, {}, {24, 0, 0}, EINVAL, 0},
      {"below the helper's floor", true, {2003, 6, 3}, {}, EINVAL, 0},
  };
  for (const Row& row : rows) {
    errno = 0;
    EXPECT_FALSE(row.date ? requester.RequestSetDate(row.dateValue)
                          : requester.RequestSetTime(row.timeValue))
        << row.what;
    EXPECT_EQ(errno, row.error) << row.what;
    EXPECT_EQ(clock_.asked, row.asked) << row.what;
  }
  // A failure other than the right's is tried again each time.
  clock_.refuseWith = EIO;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    errno = 0;
    EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(clock_.asked, attempt);
  }
  EXPECT_FALSE(requester.Lost());
  EXPECT_FALSE(requester.RightRefused());
  EXPECT_TRUE(clock_.applied.empty());
}

// The system's refusal of the right holds for the run: the helper is let
// go, and later requests are refused without a round trip.
TEST_F(ClockChannelTest, OnceTheRightIsRefusedNothingMoreIsAsked) {
  clock_.refuseWith = EPERM;
  StartHelper();
  ClockRequester requester = Requester();
  errno = 0;
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(JoinHelper(), ServeEnd::ChannelClosed) << "the helper is let go";
  EXPECT_TRUE(requester.RightRefused());
  EXPECT_FALSE(requester.Lost()) << "another helper would be refused too";
  for (int pass = 0; pass < 3; ++pass) {
    errno = 0;
    EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(requester.RequestSetTime({8, 30, 5}));
  }
  EXPECT_EQ(clock_.asked, 1);
}

TEST_F(ClockChannelTest, RequestsFailOnceTheHelperHasGone) {
  close(std::exchange(helperEnd_, -1));
  ClockRequester requester = Requester();
  errno = 0;
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(requester.RequestSetTime({8, 30, 5}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_TRUE(requester.Lost());
}

// A helper that takes the request and dies before answering, whether it
// could be replaced or not.
TEST_F(ClockChannelTest, RequestFailsWhenTheHelperDiesMidRequest) {
  for (const bool replaceable : {true, false}) {
    SCOPED_TRACE(replaceable ? "replaceable" : "not replaceable");
    CloseChannel();
    OpenChannel();
    helper_ = std::thread([this] {
      linux_host::SendRecord(helperEnd_, DoneAnswer());
      unsigned char record[64];
      (void)recv(helperEnd_, record, sizeof record, 0);
      close(std::exchange(helperEnd_, -1));
    });
    ClockRequester requester = Requester(PanelTerms(replaceable));
    EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
    helper_.join();
    EXPECT_FALSE(requester.RequestSetTime({8, 30, 5}));
    EXPECT_TRUE(requester.Lost());
  }
}

// A garbled answer must not be taken, nor leave a stray answer to be read
// as the next one's: the requester gives the channel up.
TEST_F(ClockChannelTest, GarbledAnswerGivesTheChannelUp) {
  const std::vector<std::vector<unsigned char>> garbled = {
      std::vector<unsigned char>(sizeof(ClockAnswer) + 4, 1),
      std::vector<unsigned char>(sizeof(ClockAnswer) - 1, 1),
      {1, 0, 0, 0, 1, 0, 0, 0},  // done, yet with a reason
  };
  for (const std::vector<unsigned char>& bytes : garbled) {
    CloseChannel();
    OpenChannel();
    helper_ = std::thread([this, &bytes] {
      linux_host::SendRecord(helperEnd_, DoneAnswer());
      unsigned char record[64];
      (void)recv(helperEnd_, record, sizeof record, 0);
      (void)send(helperEnd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Answers "done" in advance: a requester still listening would take it.
      linux_host::SendRecord(helperEnd_, DoneAnswer());
    });
    ClockRequester requester = Requester();
    EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
    helper_.join();
    EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
    EXPECT_TRUE(requester.Lost());
  }
}

// A helper that could be replaced and does not answer within the bound is
// lost, so a new one may be tried.
TEST_F(ClockChannelTest, SilentHelperFailsTheRequestAfterTheBound) {
  ClockRequester requester = Requester();
  EXPECT_FALSE(requester.Lost());
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_TRUE(requester.Lost());
}

// One that no other could replace is waited for while it lives, the
// window's events taken meanwhile: its late answer is taken and the pair
// goes on to the time.
TEST_F(ClockChannelTest, AHelperThatCannotBeReplacedIsWaitedFor) {
  helper_ = std::thread([this] {
    linux_host::SendRecord(helperEnd_, DoneAnswer());
    ClockRequest request;
    ASSERT_EQ(linux_host::ReceiveRecord(helperEnd_, request), Received::Record);
    std::this_thread::sleep_for(600ms);  // three bounds
    clock_.applied.push_back(*CheckedInstant(request, kChannelFloor));
    linux_host::SendRecord(helperEnd_, DoneAnswer());
    end_ = ServeClockRequests(helperEnd_, clock_.Setter(), kChannelFloor);
  });
  int pumped = 0;
  RequestTerms terms = PanelTerms(false);
  terms.whileStalled = [&pumped] { ++pumped; };
  ClockRequester requester = Requester(terms);
  EXPECT_TRUE(requester.RequestSetDate({2016, 2, 29}));
  EXPECT_FALSE(requester.Lost());
  EXPECT_GT(pumped, 0) << "the window took no events while it waited";
  EXPECT_TRUE(requester.RequestSetTime({8, 30, 5}));
  requester = ClockRequester();
  EXPECT_EQ(JoinHelper(), ServeEnd::ChannelClosed);
  ASSERT_EQ(clock_.applied.size(), 2u);
  EXPECT_EQ(CivilDate(clock_.applied[0].seconds + kPanelOffset), (DateValue{2016, 2, 29}));
  EXPECT_EQ(CivilTime(clock_.applied[1].seconds + kPanelOffset), (TimeValue{8, 30, 5}));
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
    linux_host::SendRecord(helperEnd_, RefusedAnswer(ClockRefusal::NoRight));
    close(std::exchange(helperEnd_, -1));
  });
  ClockRequester requester = Requester();
  helper_.join();
  errno = 0;
  EXPECT_FALSE(requester.RequestSetDate({2015, 6, 3}));
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(requester.RequestSetTime({8, 30, 5}));
  EXPECT_FALSE(requester.Lost()) << "another helper would hold no right either";
  EXPECT_TRUE(requester.RightRefused());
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
  EXPECT_EQ(clock_.applied.size(), 2u);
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
    std::this_thread::sleep_for(100ms);
    linux_host::SendRecord(helperEnd_, DoneAnswer());
    ClockRequest request;
    if (linux_host::ReceiveRecord(helperEnd_, request) == Received::Record) {
      std::this_thread::sleep_for(100ms);
      linux_host::SendRecord(helperEnd_, DoneAnswer());
    }
  });
  RequestTerms terms = PanelTerms();
  terms.answerWait = 5s;
  ClockRequester requester = Requester(terms);
  const bool done = requester.RequestSetDate({2015, 6, 3});
  late.join();
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_TRUE(done);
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
