// The clock channel on Windows: the shared table of what the helper makes of
// its messages, run against its serving loop; the pipe the panel makes; and
// tamrel-clock.exe itself, started as the panel starts it. Run in the
// sandbox (e2e_win.py), as the helper is real.
#include "host/win/clock_channel.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/win/clock_helper/clock_service.h"
#include "host/win/clock_link.h"
#include "host/win/token_rights.h"
#include "host/win/win_host.h"
#include "support/clock_channel_cases.h"

namespace tamrel {

bool operator==(const ClockAnswer& a, const ClockAnswer& b) {
  return a.kind == b.kind && a.refusal == b.refusal;
}

void PrintTo(const ClockAnswer& a, std::ostream* out) {
  *out << "{kind " << a.kind << ", refusal " << a.refusal << "}";
}

void PrintTo(const ClockInstant& i, std::ostream* out) {
  *out << i.seconds << "." << i.nanoseconds;
}

namespace win_host {
namespace {

using testing::ChannelCase;
using testing::HelperDoes;
using testing::kChannelFloor;

// Generous: a bound that catches a hang, never a measure of speed.
constexpr DWORD kHangBound = 20'000;

std::wstring FreshPipeName() {
  static std::atomic<unsigned> count{0};
  PipeNameBits bits{};
  const unsigned values[] = {GetCurrentProcessId(), count++,
                             static_cast<unsigned>(GetTickCount64())};
  static_assert(sizeof values <= sizeof bits);
  std::memcpy(bits.data(), values, sizeof values);
  return ClockPipeName(bits);
}

// A connected pipe as the helper sees it: its end overlapped, as it opens
// it; the panel's end blocking, for the test to write and read in turn.
struct PipePair {
  OwnedHandle panel;
  OwnedHandle helper;
};

PipePair ConnectedPipe() {
  const std::wstring name = FreshPipeName();
  PipePair pair;
  pair.panel.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536,
                                    65536, 0, nullptr));
  pair.helper.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  DWORD mode = PIPE_READMODE_MESSAGE;
  EXPECT_TRUE(SetNamedPipeHandleState(pair.helper.get(), &mode, nullptr, nullptr));
  return pair;
}

OwnedHandle ThisProcess() {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &copy, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  return OwnedHandle(copy);
}

std::wstring BesideThisTest(const wchar_t* file) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring here(path, length);
  return here.substr(0, here.find_last_of(L'\\') + 1) + file;
}

struct Child {
  OwnedHandle process;
  DWORD id = 0;
};

// A process that never runs: a panel for the helper to watch, and to end.
Child SuspendedChild() {
  std::wstring self = BesideThisTest(L"win_clock_channel_tests.exe");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(CreateProcessW(self.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, nullptr, &startup, &info));
  CloseHandle(info.hThread);
  return {OwnedHandle(info.hProcess), info.dwProcessId};
}

void Write(HANDLE pipe, const std::string& message) {
  DWORD written = 0;
  WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
}

std::vector<ClockAnswer> ReadAnswers(HANDLE pipe, std::size_t count) {
  std::vector<ClockAnswer> answers;
  for (std::size_t i = 0; i < count; ++i) {
    ClockAnswer answer;
    DWORD read = 0;
    if (!ReadFile(pipe, &answer, sizeof answer, &read, nullptr) || read != sizeof answer) break;
    answers.push_back(answer);
  }
  return answers;
}

DWORD BytesWaiting(HANDLE pipe) {
  DWORD available = 0;
  PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
  return available;
}

// The serving loop on a thread of its own, recording what it sets.
class ServingHelper {
 public:
  ServingHelper(HANDLE pipe, HANDLE panel, InstantSetter then = nullptr)
      : thread_([this, pipe, panel, then] {
          end_ = ServeClockRequests(
              pipe, panel,
              [this, then](const ClockInstant& instant) {
                sets_.push_back(instant);
                return then ? then(instant) : ClockRefusal::None;
              },
              kChannelFloor);
        }) {}
  ~ServingHelper() {
    if (thread_.joinable()) thread_.join();
  }

  ServeEnd Join() {
    thread_.join();
    return end_;
  }
  const std::vector<ClockInstant>& Sets() const { return sets_; }

 private:
  ServeEnd end_ = ServeEnd::ChannelClosed;
  std::vector<ClockInstant> sets_;
  std::thread thread_;
};

std::string MessageOf(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string MessageOf(const ClockRequest& request) {
  return MessageOf(testing::RecordBytes(request));
}

ClockInstant InstantOf(const std::vector<unsigned char>& record) {
  ClockRequest request;
  std::memcpy(&request, record.data(), sizeof request);
  return {request.seconds, static_cast<long>(request.nanoseconds)};
}

constexpr std::int64_t kJune = 1433320205;  // 2015-06-03 08:30:05 UTC
const ClockRequest kGoodDate{static_cast<std::uint32_t>(ClockRequestKind::SetDate), 250'000'000,
                             kJune};
const ClockRequest kGoodTime{static_cast<std::uint32_t>(ClockRequestKind::SetTime), 500'000'000,
                             kJune};

// The shared table: each message after a good record, and a good one after
// it, which a helper that ended must never serve.
TEST(ClockChannelTest, EachMessageIsSetRefusedOrEndsTheHelper) {
  const OwnedHandle panel = ThisProcess();
  for (const ChannelCase& row : testing::ClockChannelCases(kChannelFloor)) {
    SCOPED_TRACE(row.what);
    PipePair pipe = ConnectedPipe();
    ServingHelper helper(pipe.helper.get(), panel.get());
    for (const std::string& message :
         {MessageOf(kGoodDate), MessageOf(row.bytes), MessageOf(kGoodTime)})
      Write(pipe.panel.get(), message);
    std::vector<ClockAnswer> answers = {DoneAnswer()};
    std::vector<ClockInstant> sets = {InstantOf(testing::RecordBytes(kGoodDate))};
    if (row.does != HelperDoes::EndsUnasked) {
      answers.push_back(row.does == HelperDoes::Sets ? DoneAnswer()
                                                     : RefusedAnswer(ClockRefusal::Invalid));
      if (row.does == HelperDoes::Sets) sets.push_back(InstantOf(row.bytes));
      answers.push_back(DoneAnswer());
      sets.push_back(InstantOf(testing::RecordBytes(kGoodTime)));
    }
    EXPECT_EQ(ReadAnswers(pipe.panel.get(), answers.size()), answers);
    // The panel closing its end ends a helper that still serves.
    if (row.does != HelperDoes::EndsUnasked) pipe.panel.reset();
    EXPECT_EQ(helper.Join(),
              row.does == HelperDoes::EndsUnasked ? ServeEnd::Malformed : ServeEnd::ChannelClosed);
    EXPECT_EQ(helper.Sets(), sets);
    if (row.does == HelperDoes::EndsUnasked) {
      EXPECT_EQ(BytesWaiting(pipe.panel.get()), 0u) << "an answer too many";
    }
  }
}

// The table's records and many good ones, sent before any answer is read:
// each answered once, in order, and set in order.
TEST(ClockChannelTest, RapidFireRequestsAreAnsweredInOrder) {
  const OwnedHandle panel = ThisProcess();
  PipePair pipe = ConnectedPipe();
  ServingHelper helper(pipe.helper.get(), panel.get());
  std::vector<ClockAnswer> answers;
  std::vector<ClockInstant> sets;
  for (int round = 0; round < 4; ++round) {
    for (const ChannelCase& row : testing::ClockChannelCases(kChannelFloor)) {
      if (row.does == HelperDoes::EndsUnasked) continue;
      Write(pipe.panel.get(), MessageOf(row.bytes));
      answers.push_back(row.does == HelperDoes::Sets ? DoneAnswer()
                                                     : RefusedAnswer(ClockRefusal::Invalid));
      if (row.does == HelperDoes::Sets) sets.push_back(InstantOf(row.bytes));
    }
    for (int i = 0; i < 64; ++i) {
      const ClockRequest request{static_cast<std::uint32_t>(1 + i % 2),
                                 static_cast<std::uint32_t>(i), kJune + round * 64 + i};
      Write(pipe.panel.get(), MessageOf(request));
      answers.push_back(DoneAnswer());
      sets.push_back(InstantOf(testing::RecordBytes(request)));
    }
  }
  EXPECT_EQ(ReadAnswers(pipe.panel.get(), answers.size()), answers);
  EXPECT_EQ(BytesWaiting(pipe.panel.get()), 0u) << "one answer each";
  pipe.panel.reset();
  EXPECT_EQ(helper.Join(), ServeEnd::ChannelClosed);
  EXPECT_EQ(helper.Sets(), sets);
}

TEST(ClockChannelTest, ARefusalOfTheSystemIsPassedOn) {
  const OwnedHandle panel = ThisProcess();
  for (const ClockRefusal refusal : {ClockRefusal::NoRight, ClockRefusal::Failed}) {
    PipePair pipe = ConnectedPipe();
    ServingHelper helper(pipe.helper.get(), panel.get(),
                         [refusal](const ClockInstant&) { return refusal; });
    Write(pipe.panel.get(), MessageOf(kGoodDate));
    EXPECT_EQ(ReadAnswers(pipe.panel.get(), 1), std::vector{RefusedAnswer(refusal)});
    pipe.panel.reset();
    EXPECT_EQ(helper.Join(), ServeEnd::ChannelClosed);
  }
}

TEST(ClockChannelTest, NothingIsSetOnceThePanelHasEnded) {
  // The panel is killed during the first set, with two more requests
  // already on their way: neither is set, and the helper ends.
  Child panel = SuspendedChild();
  PipePair pipe = ConnectedPipe();
  for (int i = 0; i < 3; ++i) Write(pipe.panel.get(), MessageOf(kGoodDate));
  ServingHelper helper(pipe.helper.get(), panel.process.get(), [&panel](const ClockInstant&) {
    TerminateProcess(panel.process.get(), 1);
    WaitForSingleObject(panel.process.get(), kHangBound);
    return ClockRefusal::None;
  });
  EXPECT_EQ(helper.Join(), ServeEnd::PanelEnded);
  EXPECT_EQ(helper.Sets().size(), 1u);
}

TEST(ClockChannelTest, AWaitingHelperEndsWithThePanelThoughTheChannelStaysOpen) {
  Child panel = SuspendedChild();
  PipePair pipe = ConnectedPipe();
  ServingHelper helper(pipe.helper.get(), panel.process.get());
  Sleep(200);
  TerminateProcess(panel.process.get(), 1);
  EXPECT_EQ(helper.Join(), ServeEnd::PanelEnded);
  EXPECT_TRUE(helper.Sets().empty());
}

// ------------------------------------------------------ the panel's pipe

TEST(ClockPipeTest, OneInstanceTheFirstOfItsNameAndOneClient) {
  const std::wstring name = FreshPipeName();
  const OwnedHandle pipe = CreateClockPipe(name);
  ASSERT_TRUE(pipe);
  // Nobody gets a second instance: not the panel, not a squatter.
  EXPECT_FALSE(CreateClockPipe(name));
  const HANDLE squatter = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                           PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
  EXPECT_EQ(squatter, INVALID_HANDLE_VALUE);
  if (squatter != INVALID_HANDLE_VALUE) CloseHandle(squatter);

  const OwnedHandle first(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(first.get(), INVALID_HANDLE_VALUE);
  const HANDLE second = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE) << "a second client was let in";
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);

  // The peer is told by its process.
  const OwnedHandle self = ThisProcess();
  Child other = SuspendedChild();
  EXPECT_TRUE(PeerIs(pipe.get(), self.get()));
  EXPECT_FALSE(PeerIs(pipe.get(), other.process.get()));
  TerminateProcess(other.process.get(), 0);
}

TEST(ClockPipeTest, NamesAreTheHelpersOnly) {
  PipeNameBits bits{};
  bits[0] = 0xAB;
  const std::wstring name = ClockPipeName(bits);
  EXPECT_EQ(name, L"\\\\.\\pipe\\tamrel-clock-ab000000000000000000000000000000");
  EXPECT_TRUE(IsClockPipeName(name));
  for (const std::wstring& other :
       {name + L"0", name.substr(0, name.size() - 1),
        std::wstring(L"\\\\host\\pipe\\tamrel-clock-") + name.substr(name.size() - 32),
        std::wstring(L"\\\\.\\pipe\\tamrel-clock-") + std::wstring(31, L'0') + L"G",
        std::wstring(L"C:\\tamrel-clock-") + std::wstring(32, L'0'), std::wstring()})
    EXPECT_FALSE(IsClockPipeName(other)) << std::string(other.begin(), other.end());
}

// ------------------------------------------------------ tamrel-clock.exe

Child StartHelper(const std::wstring& arguments) {
  std::wstring command = L"tamrel-clock.exe " + arguments;
  const std::wstring path = BesideThisTest(L"tamrel-clock.exe");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    ADD_FAILURE() << "tamrel-clock.exe did not start: " << GetLastError();
    return {};
  }
  CloseHandle(info.hThread);
  return {OwnedHandle(info.hProcess), info.dwProcessId};
}

DWORD ExitOf(const Child& child) {
  if (!child.process || WaitForSingleObject(child.process.get(), kHangBound) != WAIT_OBJECT_0)
    return STILL_ACTIVE;
  DWORD status = STILL_ACTIVE;
  GetExitCodeProcess(child.process.get(), &status);
  return status;
}

IoWait BoundedWait() {
  return [](HANDLE event) { return WaitForSingleObject(event, kHangBound) == WAIT_OBJECT_0; };
}

bool AwaitClient(HANDLE pipe) {
  OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  if (ConnectNamedPipe(pipe, &overlapped)) return true;
  if (GetLastError() == ERROR_PIPE_CONNECTED) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  DWORD ignored = 0;
  if (WaitForSingleObject(event.get(), kHangBound) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &overlapped);
    GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != 0;
}

std::vector<DWORD> PrivilegesOf(HANDLE process, std::vector<DWORD>* enabled = nullptr) {
  HANDLE raw = nullptr;
  std::vector<DWORD> found;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return found;
  const OwnedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(raw, TokenPrivileges, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(raw, TokenPrivileges, buffer.data(), size, &size)) return found;
  const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
    found.push_back(list->Privileges[i].Luid.LowPart);
    if (enabled && (list->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED))
      enabled->push_back(list->Privileges[i].Luid.LowPart);
  }
  return found;
}

TEST(ClockHelperTest, StartedOtherwiseThanThePanelStartsItItEndsAtOnce) {
  const std::wstring name = FreshPipeName();
  const std::wstring self = std::to_wstring(GetCurrentProcessId());
  for (const std::wstring& arguments :
       {std::wstring(), name, self, name + L" 0", name + L" -1", name + L" 12x", name + L" x",
        name + L" " + self + L" more", L"\\\\.\\pipe\\other " + self, name + L" 99999999999"}) {
    SCOPED_TRACE(std::string(arguments.begin(), arguments.end()));
    EXPECT_EQ(ExitOf(StartHelper(arguments)), static_cast<DWORD>(kUsageStatus));
  }
}

TEST(ClockHelperTest, APipeThatIsNotThePanelsIsLeft) {
  // The pipe is this test's, but the panel named is another process.
  const std::wstring name = FreshPipeName();
  const OwnedHandle pipe = CreateClockPipe(name);
  ASSERT_TRUE(pipe);
  Child other = SuspendedChild();
  const Child helper = StartHelper(name + L" " + std::to_wstring(other.id));
  EXPECT_EQ(ExitOf(helper), static_cast<DWORD>(kNoChannelStatus));
  TerminateProcess(other.process.get(), 0);
  // And no panel at all: the pipe's name with nobody behind it.
  EXPECT_EQ(ExitOf(StartHelper(FreshPipeName() + L" " + std::to_wstring(GetCurrentProcessId()))),
            static_cast<DWORD>(kNoChannelStatus));
}

TEST(ClockHelperTest, ServesThePanelWithOneRightAndEndsOnAMalformedRecord) {
  const std::wstring name = FreshPipeName();
  const OwnedHandle pipe = CreateClockPipe(name);
  ASSERT_TRUE(pipe);
  const Child helper = StartHelper(name + L" " + std::to_wstring(GetCurrentProcessId()));
  ASSERT_TRUE(AwaitClient(pipe.get()));
  EXPECT_TRUE(PeerIs(pipe.get(), helper.process.get()));

  ClockAnswer answer;
  // An impossible instant is refused without the clock being asked.
  const ClockRequest epoch{static_cast<std::uint32_t>(ClockRequestKind::SetTime), 0, 0};
  ASSERT_TRUE(SendRecord(pipe.get(), epoch, BoundedWait()));
  ASSERT_EQ(ReceiveRecord(pipe.get(), answer, BoundedWait()), Received::Record);
  EXPECT_EQ(answer, RefusedAnswer(ClockRefusal::Invalid));

  // By now it has given up every privilege but the clock's (and the one
  // every process has), and holds the clock's enabled.
  std::vector<DWORD> enabled;
  std::vector<DWORD> held = PrivilegesOf(helper.process.get(), &enabled);
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<DWORD>{kSystemtimePrivilege, kChangeNotifyPrivilege}));
  EXPECT_NE(std::find(enabled.begin(), enabled.end(), kSystemtimePrivilege), enabled.end());

  const char three[3] = {1, 2, 3};
  ASSERT_TRUE(SendMessageOf(pipe.get(), three, sizeof three, BoundedWait()));
  EXPECT_EQ(ExitOf(helper), static_cast<DWORD>(kMalformedRequestStatus));
}

TEST(ClockHelperTest, EndsWhenThePanelClosesTheChannel) {
  const std::wstring name = FreshPipeName();
  OwnedHandle pipe = CreateClockPipe(name);
  ASSERT_TRUE(pipe);
  const Child helper = StartHelper(name + L" " + std::to_wstring(GetCurrentProcessId()));
  ASSERT_TRUE(AwaitClient(pipe.get()));
  pipe.reset();
  EXPECT_EQ(ExitOf(helper), 0u);
}

// ------------------------------------------------ the panel's link to it

// The test helper (test_clock_helper.cpp) in the link's hands, playing
// `mode`; its log of starts and sets read back.
class LinkTest : public ::testing::Test {
 protected:
  void Play(const wchar_t* mode) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    log_ =
        std::wstring(folder) + L"tamrel-link-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log_.c_str());
    SetEnvironmentVariableW(L"TAMREL_TEST_HELPER", mode);
    SetEnvironmentVariableW(L"TAMREL_TEST_HELPER_LOG", log_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TAMREL_TEST_HELPER", nullptr);
    SetEnvironmentVariableW(L"TAMREL_TEST_HELPER_LOG", nullptr);
    DeleteFileW(log_.c_str());
  }

  // The helper's lines: each is written before the answer (or the end) it
  // leads to, so all are there once the link has its answer.
  std::vector<std::string> HelperLog() const {
    std::vector<std::string> lines;
    const OwnedHandle file(CreateFileW(log_.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return lines;
    char buffer[4096];
    DWORD read = 0;
    std::string text;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
      text.append(buffer, read);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  ClockHelperLink Link() const { return ClockHelperLink(BesideThisTest(L"test_clock_helper.exe")); }

  std::wstring log_;
};

// After the build's floor, which the real helper's run checks.
const std::int64_t kLater = BuildFloor() + 86'400;
const ClockInstant kDateInstant{kLater, 250'000'000};
const ClockInstant kTimeInstant{kLater + 1, 500'000'000};

TEST_F(LinkTest, AHelperThatStallsIsWaitedForAndThePairCompleted) {
  Play(L"slow-once");
  ClockHelperLink link = Link();
  // Past the 5-s bound: kept, since a new one would need a new prompt.
  EXPECT_TRUE(link.SetInstant(ClockRequestKind::SetDate, kDateInstant));
  EXPECT_TRUE(link.SetInstant(ClockRequestKind::SetTime, kTimeInstant));
  EXPECT_EQ(HelperLog(), (std::vector<std::string>{"start", "set " + std::to_string(kLater),
                                                   "set " + std::to_string(kLater + 1)}));
}

TEST_F(LinkTest, NoRightEndsTheAskingForTheRun) {
  Play(L"no-right");
  ClockHelperLink link = Link();
  EXPECT_FALSE(link.SetInstant(ClockRequestKind::SetDate, kDateInstant));
  EXPECT_FALSE(link.SetInstant(ClockRequestKind::SetTime, kTimeInstant));
  EXPECT_FALSE(link.SetInstant(ClockRequestKind::SetDate, kDateInstant));
  EXPECT_EQ(HelperLog(), (std::vector<std::string>{"start", "set " + std::to_string(kLater)}));
}

TEST_F(LinkTest, AHelperThatIsGoneIsNotStartedAgain) {
  Play(L"dies");
  ClockHelperLink link = Link();
  EXPECT_FALSE(link.SetInstant(ClockRequestKind::SetDate, kDateInstant));
  EXPECT_FALSE(link.SetInstant(ClockRequestKind::SetDate, kDateInstant));
  EXPECT_EQ(HelperLog(), (std::vector<std::string>{"start", "set " + std::to_string(kLater)}));
}

TEST_F(LinkTest, ADoneHelperIsAskedAgainAndAMissingOneNever) {
  Play(L"");
  ClockHelperLink link = Link();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(link.SetInstant(ClockRequestKind::SetDate, kDateInstant));
  EXPECT_EQ(HelperLog().size(), 4u) << "one start and three sets";

  ClockHelperLink missing(BesideThisTest(L"no-such-helper.exe"));
  EXPECT_FALSE(missing.SetInstant(ClockRequestKind::SetDate, kDateInstant));
  EXPECT_FALSE(missing.SetInstant(ClockRequestKind::SetTime, kTimeInstant));
}

// A way out that comes as a window message, as Esc and a close request do,
// posted now and handled while the clock waits for its helper.
class PostedWayOut {
 public:
  explicit PostedWayOut(ProgramEnd& end) {
    WNDCLASSW type{};
    type.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
      if (message == WM_APP) {
        reinterpret_cast<ProgramEnd*>(GetWindowLongPtrW(window, GWLP_USERDATA))->EndProgram();
        return 0;
      }
      return DefWindowProcW(window, message, w, l);
    };
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TamrelTestWayOut";
    RegisterClassW(&type);
    window_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              type.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&end));
    PostMessageW(window_, WM_APP, 0, 0);
  }
  ~PostedWayOut() { DestroyWindow(window_); }
  PostedWayOut(const PostedWayOut&) = delete;
  PostedWayOut& operator=(const PostedWayOut&) = delete;

 private:
  HWND window_ = nullptr;
};

// The program's clock and end over the test helper, sharing one hold whose
// end is counted; one whole pair already made, so the helper has started
// (a way out while it starts, while the prompt is up, is taken at once).
struct StartedClock {
  explicit StartedClock(const std::wstring& helper) : clock(hold, helper), end(hold) {
    EXPECT_TRUE(clock.SetSystemDate(now.date) && clock.SetSystemTime(now.time));
  }
  int ended = 0;
  PairHold hold{[this] { ++ended; }};
  WinClock clock;
  ExitAtOnce end;
  const LocalNow now = clock.ReadNow();
};

TEST_F(LinkTest, AWayOutDuringThePairWaitsForTheTimesAnswer) {
  Play(L"slow-1s");
  StartedClock started(BesideThisTest(L"test_clock_helper.exe"));
  const PostedWayOut wayOut(started.end);
  EXPECT_TRUE(started.clock.SetSystemDate(started.now.date));
  EXPECT_EQ(started.ended, 0) << "ended between the date and the time";
  EXPECT_TRUE(started.clock.SetSystemTime(started.now.time));
  EXPECT_EQ(started.ended, 1);
}

TEST_F(LinkTest, AHelperThatStallsNoLongerHoldsTheWaysOut) {
  Play(L"slow-third");
  StartedClock started(BesideThisTest(L"test_clock_helper.exe"));
  const PostedWayOut wayOut(started.end);
  // The date's request stalls: past the 5-s bound the way out is taken.
  // This end returns, so the late answer still comes.
  EXPECT_TRUE(started.clock.SetSystemDate(started.now.date));
  EXPECT_EQ(started.ended, 1);
}

}  // namespace
}  // namespace win_host
}  // namespace tamrel
