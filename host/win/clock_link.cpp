#include "host/win/clock_link.h"

#include <bcrypt.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host/win/clock_channel.h"
#include "host/win/message_pump.h"

namespace tamrel::win_host {
namespace {

// How long one wait for the window's messages lasts before the next: the
// waits below have no bound of their own.
constexpr ULONGLONG kWaitSlice = 60'000;

// Waits for one of `handles` as long as it takes, serving the window: the
// index of the one signalled, or nullopt when the program is ending.
std::optional<DWORD> WaitServingWindow(std::span<const HANDLE> handles) {
  for (;;) {
    const PumpedWait waited = WaitPumpingAny(handles, GetTickCount64() + kWaitSlice);
    if (waited.end == WaitEnd::Signalled) return waited.signalled;
    if (waited.end == WaitEnd::Quit) return std::nullopt;
  }
}

bool WaitForOperation(HANDLE event) { return WaitServingWindow({&event, 1}).has_value(); }

// A helper that took a prompt: another could only take its place after
// another prompt.
constexpr bool kReplaceable = false;
// How long the helper may take to answer before the rule for a helper that
// stalls is asked what then.
constexpr ULONGLONG kAnswerWait = 5'000;

std::optional<std::wstring> ThisUsersSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  const OwnedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  wchar_t* text = nullptr;
  if (size == 0 || !GetTokenInformation(raw, TokenUser, buffer.data(), size, &size) ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return std::nullopt;
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

}  // namespace

// The pipe admits this user and, for a helper started with another
// administrator's credentials, elevated administrators, who may do anything
// to this user's processes anyway; no one else. The peer is checked by its
// process id as well.
OwnedHandle CreateClockPipe(const std::wstring& name) {
  const std::optional<std::wstring> sid = ThisUsersSid();
  if (!sid) return nullptr;
  const std::wstring sddl = L"D:P(A;;GA;;;" + *sid + L")(A;;GA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  constexpr DWORD kBufferSize = 4096;
  const HANDLE pipe = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kBufferSize, kBufferSize, 0, &attributes);
  LocalFree(descriptor);
  return OwnedHandle(pipe == INVALID_HANDLE_VALUE ? nullptr : pipe);
}

bool PeerIs(HANDLE pipe, HANDLE peer) {
  ULONG client = 0;
  return GetNamedPipeClientProcessId(pipe, &client) && client == GetProcessId(peer);
}

namespace {

// The pipe's wait for its one client, begun before the helper starts.
class PendingConnect {
 public:
  explicit PendingConnect(HANDLE pipe)
      : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_) return;
    overlapped_.hEvent = event_.get();
    if (ConnectNamedPipe(pipe, &overlapped_)) return;
    const DWORD error = GetLastError();
    pending_ = error == ERROR_IO_PENDING;
    connected_ = error == ERROR_PIPE_CONNECTED;
  }
  ~PendingConnect() {
    if (!pending_) return;
    DWORD ignored = 0;
    CancelIoEx(pipe_, &overlapped_);
    GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
  }
  PendingConnect(const PendingConnect&) = delete;
  PendingConnect& operator=(const PendingConnect&) = delete;

  bool Started() const { return pending_ || connected_; }

  // True once a client is connected; false when `helper` ended first.
  bool Await(HANDLE helper) {
    if (connected_ || !pending_) return connected_;
    const HANDLE handles[] = {event_.get(), helper};
    if (WaitServingWindow(handles) != 0u) return false;
    DWORD ignored = 0;
    pending_ = false;
    connected_ = GetOverlappedResult(pipe_, &overlapped_, &ignored, FALSE) != 0;
    return connected_;
  }

 private:
  HANDLE pipe_;
  OwnedHandle event_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool connected_ = false;
};

struct PromptCall {
  std::wstring file;
  std::wstring parameters;
  HWND owner = nullptr;
  HANDLE process = nullptr;  // the helper's, once started
};

// On a thread of its own, as ShellExecuteExW returns only once the prompt
// has been answered. The thread holds its share of the call, which outlives
// a panel that stopped waiting for it.
DWORD WINAPI AskThroughPrompt(void* argument) {
  const std::unique_ptr<std::shared_ptr<PromptCall>> held(
      static_cast<std::shared_ptr<PromptCall>*>(argument));
  PromptCall& call = **held;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The thread ends as soon as the call returns: nothing may be left to
  // finish on it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.hwnd = call.owner;
  info.lpVerb = L"runas";
  info.lpFile = call.file.c_str();
  info.lpParameters = call.parameters.c_str();
  info.nShow = SW_HIDE;
  // Declined (ERROR_CANCELLED) or refused, there is no process.
  if (ShellExecuteExW(&info)) call.process = info.hProcess;
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

// The helper's process, started elevated after the system's prompt, or
// nullptr when it was not.
OwnedHandle StartThroughPrompt(const std::wstring& file, const std::wstring& parameters) {
  auto call = std::make_shared<PromptCall>(PromptCall{file, parameters, GetActiveWindow()});
  auto* share = new std::shared_ptr<PromptCall>(call);
  const OwnedHandle thread(CreateThread(nullptr, 0, AskThroughPrompt, share, 0, nullptr));
  if (!thread) {
    delete share;
    return nullptr;
  }
  const HANDLE waited = thread.get();
  if (!WaitServingWindow({&waited, 1})) return nullptr;
  return OwnedHandle(call->process);
}

}  // namespace

std::wstring ClockHelperBesideThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return {};
  return path.substr(0, slash + 1) + L"tamrel-clock.exe";
}

ClockHelperLink::ClockHelperLink(std::wstring helperPath, PairHold* hold)
    : helperPath_(std::move(helperPath)), hold_(hold) {}

bool ClockHelperLink::SetInstant(ClockRequestKind kind, const ClockInstant& instant) {
  if (state_ == State::NotStarted) state_ = Start() ? State::Serving : State::Unavailable;
  if (state_ != State::Serving) return false;
  if (hold_ != nullptr && kind == ClockRequestKind::SetDate) hold_->Hold();
  const Reply reply = Exchange(ComposeClockRequest(kind, instant));
  const HelperNext next =
      reply.answered ? AfterAnswer(reply.outcome, kReplaceable) : AfterNoAnswer(true, kReplaceable);
  if (next != HelperNext::AskAgain) {
    state_ = State::Unavailable;
    pipe_.reset();
    helper_.reset();
  }
  return reply.answered && reply.outcome == ClockRefusal::None;
}

bool ClockHelperLink::Start() {
  // A missing helper would have the shell show an error box.
  if (helperPath_.empty() || GetFileAttributesW(helperPath_.c_str()) == INVALID_FILE_ATTRIBUTES)
    return false;
  PipeNameBits bits{};
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bits.data(), static_cast<ULONG>(bits.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return false;
  const std::wstring name = ClockPipeName(bits);
  OwnedHandle pipe = CreateClockPipe(name);
  if (!pipe) return false;
  PendingConnect connect(pipe.get());
  if (!connect.Started()) return false;
  OwnedHandle helper =
      StartThroughPrompt(helperPath_, name + L" " + std::to_wstring(GetCurrentProcessId()));
  if (!helper || !connect.Await(helper.get())) return false;
  // The one instance is taken: by the helper, or by someone to be refused.
  if (!PeerIs(pipe.get(), helper.get())) return false;
  pipe_ = std::move(pipe);
  helper_ = std::move(helper);
  return true;
}

bool ClockHelperLink::AwaitAnswer(HANDLE event) {
  const PumpedWait waited = WaitPumpingAny({&event, 1}, GetTickCount64() + kAnswerWait);
  if (waited.end != WaitEnd::TimedOut) return waited.end == WaitEnd::Signalled;
  if (AfterNoAnswer(false, kReplaceable) != HelperNext::Wait) return false;
  // Stalled: the pair can no longer be promised, so ways out end the
  // program at once again while the helper is waited for.
  if (hold_ != nullptr) hold_->Release();
  return WaitForOperation(event);
}

ClockHelperLink::Reply ClockHelperLink::Exchange(const ClockRequest& request) {
  ClockAnswer answer;
  if (!SendRecord(pipe_.get(), request, WaitForOperation) ||
      ReceiveRecord(pipe_.get(), answer, [this](HANDLE event) { return AwaitAnswer(event); }) !=
          Received::Record)
    return {false, std::nullopt};
  return {true, OutcomeOf(answer)};
}

}  // namespace tamrel::win_host
