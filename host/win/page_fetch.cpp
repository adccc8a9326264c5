#include "host/win/page_fetch.h"

#include <windows.h>
#include <wininet.h>

#include <memory>
#include <mutex>
#include <utility>

#include "host/win/fetch_policy.h"
#include "host/win/message_pump.h"
#include "host/win/page_decode.h"

namespace tamrel::win_host {
namespace {

constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                                INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;

// What the waiting thread and the worker share. The waiting thread owns the
// session; when it gives up it closes the session, which makes every call
// still blocked in the worker fail, and from then on the worker must not
// touch the handles (they went with the session).
struct FetchJob {
  std::wstring url;
  HINTERNET session = nullptr;
  std::mutex lock;
  bool abandoned = false;
  // Written by the worker, read only after it has finished.
  bool ok = false;
  std::string body;
  std::string contentType;

  ~FetchJob() {
    if (!abandoned && session) InternetCloseHandle(session);
  }
  void Abandon() {
    const std::lock_guard guard(lock);
    abandoned = true;
    InternetCloseHandle(session);
  }
};

// A request handle of the worker's, closed unless the session went first.
class RequestHandle {
 public:
  RequestHandle(FetchJob& job, HINTERNET handle) : job_(job), handle_(handle) {}
  ~RequestHandle() {
    const std::lock_guard guard(job_.lock);
    if (handle_ && !job_.abandoned) InternetCloseHandle(handle_);
  }
  RequestHandle(const RequestHandle&) = delete;
  RequestHandle& operator=(const RequestHandle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  FetchJob& job_;
  HINTERNET handle_;
};

std::wstring Widen(std::string_view text) {
  std::wstring out;
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::optional<DWORD> StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                      nullptr))
    return std::nullopt;
  return status;
}

// A text header, empty when the response has none.
std::wstring HeaderText(HINTERNET request, DWORD query) {
  DWORD size = 0;
  HttpQueryInfoW(request, query, nullptr, &size, nullptr);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!HttpQueryInfoW(request, query, value.data(), &size, nullptr)) return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Header values are ASCII in practice; anything else cannot name a charset.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

bool ReadBody(HINTERNET request, std::string& body) {
  char chunk[16 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request, chunk, sizeof(chunk), &got)) return false;
    if (got == 0) return true;
    if (body.size() + got > kBodyCap) return false;
    body.append(chunk, got);
  }
}

// The whole exchange, redirects followed by hand so each target is checked.
bool RunExchange(FetchJob& job) {
  std::wstring current = job.url;
  for (int redirects = 0;; ++redirects) {
    RequestHandle request(job, InternetOpenUrlW(job.session, current.c_str(), nullptr, 0,
                                                kRequestFlags, 0));
    if (!request.get()) return false;
    const auto status = StatusCode(request.get());
    if (!status) return false;
    if (IsRedirectStatus(*status)) {
      if (redirects == kMaxRedirects) return false;
      auto next = RedirectTarget(current, HeaderText(request.get(), HTTP_QUERY_LOCATION));
      if (!next) return false;
      current = std::move(*next);
      continue;
    }
    if (!IsSuccessStatus(*status)) return false;
    job.contentType = Narrow(HeaderText(request.get(), HTTP_QUERY_CONTENT_TYPE));
    return ReadBody(request.get(), job.body);
  }
}

DWORD WINAPI FetchWorker(void* parameter) {
  const std::unique_ptr<std::shared_ptr<FetchJob>> job(
      static_cast<std::shared_ptr<FetchJob>*>(parameter));
  (*job)->ok = RunExchange(**job);
  return 0;
}

HINTERNET OpenSession(std::chrono::milliseconds timeout) {
  HINTERNET session =
      InternetOpenW(L"Tamrel/1.00", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) return nullptr;
  // The waiting thread bounds the whole request; these keep an abandoned
  // worker from lingering past that.
  DWORD ms = static_cast<DWORD>(timeout.count());
  for (DWORD option : {DWORD{INTERNET_OPTION_CONNECT_TIMEOUT}, DWORD{INTERNET_OPTION_SEND_TIMEOUT},
                       DWORD{INTERNET_OPTION_RECEIVE_TIMEOUT}})
    InternetSetOptionW(session, option, &ms, sizeof(ms));
  // Decoded bodies, so the size cap counts what the page really holds.
  BOOL decode = TRUE;
  InternetSetOptionW(session, INTERNET_OPTION_HTTP_DECODING, &decode, sizeof(decode));
  return session;
}

// Waits for the worker while dispatching window messages; false when the
// time ran out or the program is quitting.
bool WaitPumping(HANDLE worker, std::chrono::milliseconds timeout) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const DWORD result = MsgWaitForMultipleObjectsEx(
        1, &worker, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // The worker's end outranks waiting input; that input (an Esc, say)
    // is still handled before the caller goes on to use the page.
    if (result == WAIT_OBJECT_0) return PumpWaitingMessages();
    if (result != WAIT_OBJECT_0 + 1 || !PumpWaitingMessages()) return false;
  }
}

}  // namespace

std::optional<std::u16string> FetchPageText(std::string_view url,
                                            std::chrono::milliseconds timeout) {
  auto job = std::make_shared<FetchJob>();
  job->url = Widen(url);
  job->session = OpenSession(timeout);
  if (!job->session) return std::nullopt;

  auto* handoff = new std::shared_ptr<FetchJob>(job);
  HANDLE worker = CreateThread(nullptr, 0, FetchWorker, handoff, 0, nullptr);
  if (!worker) {
    delete handoff;
    return std::nullopt;
  }
  const bool finished = WaitPumping(worker, timeout);
  CloseHandle(worker);
  if (!finished) {
    job->Abandon();
    return std::nullopt;
  }
  if (!job->ok) return std::nullopt;
  return DecodePageBody(job->body, job->contentType);
}

}  // namespace tamrel::win_host
