// One GET through WinHTTP in asynchronous mode, driven from the window's
// thread: each call is started here and its completion, which WinHTTP
// reports on a thread of its own, is waited for while window messages are
// dispatched. Closing the request handle is WinHTTP's documented cancel,
// safe while a call is pending, so a timed-out or abandoned request needs
// no thread of ours to linger; we wait for WinHTTP to confirm the handle is
// gone before anything it may still write to is freed.
#include "host/win/page_fetch.h"

#include <shlwapi.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/win/message_pump.h"
#include "host/win/page_decode.h"

namespace tamrel::win_host {
namespace {

constexpr wchar_t kAgent[] = L"Tamrel/1.00";
constexpr wchar_t kRequestHeaders[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
constexpr DWORD kReadChunk = 16 * 1024;
// A closed handle is confirmed within milliseconds; this only guards
// against a WinHTTP that never confirms.
constexpr DWORD kClosingWait = 5000;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// What the status callback tells the waiting thread about the request's
// one call in progress. The `completed` event orders the callback's writes
// before the waiting thread's reads. Lives until WinHTTP has said the
// request handle is closing: a pending read still writes into `buffer`.
// When that takes too long, the waiting thread hands it over to the
// closing callback, which frees it.
enum Owner : int { kWaiter, kAbandoned, kClosed };

struct Exchange {
  std::atomic<int> owner{kWaiter};
  OwnedHandle completed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  OwnedHandle closed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  DWORD status = 0;  // the callback status that ended the call
  DWORD bytes = 0;   // what the read gave
  char buffer[kReadChunk];
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* exchange = reinterpret_cast<Exchange*>(context);
  if (!exchange) return;  // the session's and the connection's own
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:  // the last callback of the request
      if (exchange->owner.exchange(kClosed) == kAbandoned) {
        delete exchange;
      } else {
        SetEvent(exchange->closed.get());  // nothing may touch it after this
      }
      return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      exchange->bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      exchange->bytes = *static_cast<const DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      break;
    default:
      return;
  }
  exchange->status = status;
  SetEvent(exchange->completed.get());
}

std::wstring Widen(std::string_view text) {
  std::wstring out;
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Header values and URL parts are ASCII in practice; anything else is
// kept out of comparisons.
std::string Narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

struct Address {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring target;  // path and query
  bool secure = false;
};

// An http or https address, cracked by WinHTTP.
std::optional<Address> Crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::nullopt;
  Address address;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  if (address.host.empty()) return std::nullopt;
  address.port = parts.nPort;
  address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  address.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  address.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  address.target = address.target.substr(0, address.target.find(L'#'));
  if (address.target.empty() || address.target[0] != L'/') address.target.insert(0, L"/");
  return address;
}

std::string SchemeOf(const std::wstring& url) {
  const size_t colon = url.find(L':');
  return colon == std::wstring::npos ? std::string() : Narrow(url.substr(0, colon));
}

std::string HostOf(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return {};
  return Narrow(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength));
}

// Where a redirect from `current` leads, resolved by the shell's URL rules,
// when FetchPolicy lets it be followed after `followed` others.
std::optional<std::wstring> RedirectTarget(const std::wstring& current,
                                           const std::wstring& location, int followed) {
  if (location.empty()) return std::nullopt;
  DWORD size = 2084;  // the longest address the shell and WinHTTP take
  std::vector<wchar_t> combined(size + 1);
  if (UrlCombineW(current.c_str(), location.c_str(), combined.data(), &size, 0) != S_OK)
    return std::nullopt;
  std::wstring target(combined.data(), size);
  if (!FetchPolicy::MayFollow(followed, SchemeOf(current), SchemeOf(target), HostOf(target)))
    return std::nullopt;
  return target;
}

struct GlobalStringFree {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalString = std::unique_ptr<wchar_t, GlobalStringFree>;

// Where the user's own settings (auto-detection, a PAC script, a fixed
// proxy) send `url`; only where WinHTTP cannot resolve them by itself
// (before Windows 8.1). Looked up in a session of its own, synchronously,
// bounded by what is left of the request's time.
void UseUserProxy(HINTERNET request, const std::wstring& url, ULONGLONG deadline) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return;  // direct
  const GlobalString autoConfig(settings.lpszAutoConfigUrl), proxy(settings.lpszProxy),
      bypass(settings.lpszProxyBypass);
  WINHTTP_PROXY_INFO info{};
  if (settings.fAutoDetect || autoConfig) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = (autoConfig ? WINHTTP_AUTOPROXY_CONFIG_URL : 0) |
                      (settings.fAutoDetect ? WINHTTP_AUTOPROXY_AUTO_DETECT : 0);
    options.dwAutoDetectFlags =
        settings.fAutoDetect ? WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A : 0;
    options.lpszAutoConfigUrl = autoConfig.get();
    options.fAutoLogonIfChallenged = TRUE;
    const InternetHandle lookup(WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    const ULONGLONG now = GetTickCount64();
    const int left = now < deadline ? static_cast<int>(deadline - now) : 1;
    if (lookup && WinHttpSetTimeouts(lookup.get(), left, left, left, left) &&
        WinHttpGetProxyForUrl(lookup.get(), url.c_str(), &options, &info)) {
      const GlobalString found(info.lpszProxy), foundBypass(info.lpszProxyBypass);
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info));
      return;
    }
  }
  if (!proxy) return;
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = proxy.get();
  info.lpszProxyBypass = bypass.get();
  WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info));
}

// One request handle and what its callback writes. Every asynchronous
// call is waited for here; the destructor cancels whatever is pending and
// returns once WinHTTP has let go of the handle.
class Request {
 public:
  Request(HINTERNET connection, const Address& address) {
    if (!exchange_->completed || !exchange_->closed) return;
    handle_ =
        WinHttpOpenRequest(connection, L"GET", address.target.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, address.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!handle_) return;
    auto context = reinterpret_cast<DWORD_PTR>(exchange_.get());
    contextSet_ =
        WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    if (!handle_) return;
    WinHttpCloseHandle(handle_);
    if (!contextSet_ || WaitForSingleObject(exchange_->closed.get(), kClosingWait) == WAIT_OBJECT_0)
      return;
    // Under Wine a pending read goes on until it ends by itself.
    if (exchange_->owner.exchange(kAbandoned) == kClosed) {
      WaitForSingleObject(exchange_->closed.get(), INFINITE);  // it is being set just now
      return;
    }
    exchange_.release();  // the closing callback frees it
  }

  HINTERNET get() const { return contextSet_ ? handle_ : nullptr; }
  const char* Data() const { return exchange_->buffer; }

  // Sends the request and waits for the response head.
  bool Send(ULONGLONG deadline) {
    auto context = reinterpret_cast<DWORD_PTR>(exchange_.get());
    return WinHttpSendRequest(handle_, kRequestHeaders, DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                              context) &&
           Await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, deadline) &&
           WinHttpReceiveResponse(handle_, nullptr) &&
           Await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, deadline);
  }

  // The next piece of the body: its size, 0 at the end, nullopt on failure.
  // Asks first what has come, and then reads no more than that, so that a
  // read never waits for more than the connection has given.
  std::optional<DWORD> Read(ULONGLONG deadline) {
    if (!WinHttpQueryDataAvailable(handle_, nullptr) ||
        !Await(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, deadline))
      return std::nullopt;
    const DWORD available = std::min(exchange_->bytes, kReadChunk);
    if (available == 0) return DWORD{0};
    if (!WinHttpReadData(handle_, exchange_->buffer, available, nullptr) ||
        !Await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, deadline))
      return std::nullopt;
    return exchange_->bytes;
  }

 private:
  bool Await(DWORD status, ULONGLONG deadline) {
    return WaitPumping(exchange_->completed.get(), deadline) == WaitEnd::Signalled &&
           exchange_->status == status;
  }

  std::unique_ptr<Exchange> exchange_ = std::make_unique<Exchange>();
  HINTERNET handle_ = nullptr;
  bool contextSet_ = false;
};

bool SetNumber(HINTERNET handle, DWORD option, DWORD value) {
  return WinHttpSetOption(handle, option, &value, sizeof(value));
}

// Bounds and manners for one hop; true when WinHTTP will decode gzip
// (and so asks for it).
bool Configure(HINTERNET request, ULONGLONG deadline) {
  SetNumber(request, WINHTTP_OPTION_DISABLE_FEATURE,
            WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE |
                WINHTTP_DISABLE_AUTHENTICATION);
  SetNumber(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE,
            static_cast<DWORD>(FetchPolicy::kHeadCap));
  // The wait holds the deadline; these make WinHTTP's own reads end by then
  // too, where closing the handle does not interrupt them (Wine).
  const ULONGLONG now = GetTickCount64();
  const int left = now < deadline ? static_cast<int>(deadline - now) : 1;
  WinHttpSetTimeouts(request, left, left, left, left);
  SetNumber(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(left));
  // Windows 8.1 on; WinHTTP then sends Accept-Encoding itself.
  return SetNumber(request, WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_GZIP);
}

std::optional<std::wstring> Header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The head as this fetch accepts it: HTTP/1.x, within the cap.
bool HeadIsSound(HINTERNET request) {
  const auto version = Header(request, WINHTTP_QUERY_VERSION);
  const auto raw = Header(request, WINHTTP_QUERY_RAW_HEADERS_CRLF);
  return version && version->rfind(L"HTTP/1.", 0) == 0 && raw &&
         raw->size() <= FetchPolicy::kHeadCap;
}

int StatusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return -1;
  return static_cast<int>(status);
}

// Content-Length as declared; nullopt when absent, `malformed` when it
// does not read as one number.
std::optional<std::uint64_t> DeclaredLength(HINTERNET request, bool& malformed) {
  const auto field = Header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!field) return std::nullopt;
  const std::string text = Trimmed(Narrow(*field));
  std::uint64_t length = 0;
  malformed = text.empty();
  for (const char c : text) {
    if (c < '0' || c > '9' || length > UINT64_MAX / 10 - 9) malformed = true;
    if (malformed) break;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

struct Page {
  std::string body;
  std::string contentType;
};

// Reads the body of a 2xx answer into `page`; false on any failure.
bool ReadPage(Request& request, bool decoding, ULONGLONG deadline, Page& page) {
  const std::string coding =
      Lower(Trimmed(Narrow(Header(request.get(), WINHTTP_QUERY_CONTENT_ENCODING).value_or(L""))));
  const bool identity = coding.empty() || coding == "identity";
  if (!identity && !(decoding && (coding == "gzip" || coding == "x-gzip"))) return false;
  bool malformed = false;
  const std::optional<std::uint64_t> declared = DeclaredLength(request.get(), malformed);
  if (malformed || (declared && !FetchPolicy::MayRead(*declared, !identity))) return false;
  page.contentType = Narrow(Header(request.get(), WINHTTP_QUERY_CONTENT_TYPE).value_or(L""));
  for (;;) {
    const std::optional<DWORD> got = request.Read(deadline);
    if (!got) return false;
    if (*got == 0) break;
    if (!FetchPolicy::BodyFits(page.body.size() + *got)) return false;
    page.body.append(request.Data(), *got);
  }
  // A connection that ends early looks like the end of the body.
  return !declared || !identity || page.body.size() == *declared;
}

enum class HopEnd { Page, Redirect, Failed };

struct Fetch {
  HINTERNET session;
  bool automaticProxy;
  ULONGLONG deadline;
  Page page;
  std::wstring next;
};

HopEnd RunHop(Fetch& fetch, const std::wstring& url, int followed) {
  const std::optional<Address> address = Crack(url);
  if (!address) return HopEnd::Failed;
  const InternetHandle connection(
      WinHttpConnect(fetch.session, address->host.c_str(), address->port, 0));
  if (!connection) return HopEnd::Failed;
  Request request(connection.get(), *address);  // goes before the connection
  if (!request.get()) return HopEnd::Failed;
  const bool decoding = Configure(request.get(), fetch.deadline);
  if (!fetch.automaticProxy) UseUserProxy(request.get(), url, fetch.deadline);
  if (!request.Send(fetch.deadline) || !HeadIsSound(request.get())) return HopEnd::Failed;
  switch (FetchPolicy::ForStatus(StatusOf(request.get()))) {
    case FetchPolicy::Answer::Page:
      return ReadPage(request, decoding, fetch.deadline, fetch.page) ? HopEnd::Page
                                                                     : HopEnd::Failed;
    case FetchPolicy::Answer::Redirect: {
      auto next = RedirectTarget(url, Header(request.get(), WINHTTP_QUERY_LOCATION).value_or(L""),
                                 followed);
      if (!next) return HopEnd::Failed;
      fetch.next = std::move(*next);
      return HopEnd::Redirect;
    }
    case FetchPolicy::Answer::Failure:
      break;
  }
  return HopEnd::Failed;
}

// A session of its own for each fetch, so nothing of one outlives it.
// WinHTTP resolves the system's proxy settings itself where it can.
InternetHandle OpenSession(bool& automaticProxy) {
  InternetHandle session(WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                     WINHTTP_FLAG_ASYNC));
  automaticProxy = session != nullptr;
  if (!session)
    session.reset(WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (session && WinHttpSetStatusCallback(
                     session.get(), OnStatus,
                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                     0) == WINHTTP_INVALID_STATUS_CALLBACK)
    session.reset();
  return session;
}

}  // namespace

std::optional<std::u16string> FetchPageText(std::string_view url,
                                            std::chrono::milliseconds timeout) {
  Fetch fetch{};
  fetch.deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  const InternetHandle session = OpenSession(fetch.automaticProxy);
  if (!session) return std::nullopt;
  fetch.session = session.get();
  std::wstring current = Widen(url);
  for (int followed = 0;; ++followed) {
    switch (RunHop(fetch, current, followed)) {
      case HopEnd::Page:
        return DecodePageBody(fetch.page.body, fetch.page.contentType);
      case HopEnd::Redirect:
        current = std::move(fetch.next);
        continue;
      case HopEnd::Failed:
        return std::nullopt;
    }
  }
}

}  // namespace tamrel::win_host
