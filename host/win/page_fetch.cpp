// One GET, driven from the window's thread, which keeps dispatching window
// messages while it waits.
//
// A plain-http hop is spoken here over a non-blocking Winsock socket whose
// events signal one event object, and read through the response parser and
// content decoder the Linux fetch uses: the head, the body and its framing
// are bounded the same way on both platforms, and closing the socket ends
// everything the hop had started.
//
// An https hop, and a plain one this code does not speak (a proxy list it
// cannot read, a name this Windows cannot look up cancellably, a non-ASCII
// address), goes through WinHTTP in asynchronous mode: each call is started
// here and its completion, which WinHTTP reports on a thread of its own, is
// waited for. Closing the request handle is WinHTTP's documented cancel,
// safe while a call is pending; we wait for WinHTTP to confirm the handle is
// gone before anything it may still write to is freed.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include "host/win/page_fetch.h"

#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/content_decoder.h"
#include "host/http_response_parser.h"
#include "host/win/message_pump.h"
#include "host/win/page_decode.h"
#include "host/win/proxy_list.h"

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

// What the user's settings give an address: a proxy list and its bypass
// list in WinHTTP's forms, both empty when it goes direct.
struct ProxyChoice {
  std::wstring proxies;
  std::wstring bypass;
};

// Where the user's own settings (auto-detection, a PAC script, a fixed
// proxy) send `url`. Looked up in a session of its own, synchronously,
// bounded by what is left of the request's time.
ProxyChoice UserProxyFor(const std::wstring& url, ULONGLONG deadline) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return {};  // direct
  const GlobalString autoConfig(settings.lpszAutoConfigUrl), proxy(settings.lpszProxy),
      bypass(settings.lpszProxyBypass);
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
    WINHTTP_PROXY_INFO info{};
    if (lookup && WinHttpSetTimeouts(lookup.get(), left, left, left, left) &&
        WinHttpGetProxyForUrl(lookup.get(), url.c_str(), &options, &info)) {
      const GlobalString found(info.lpszProxy), foundBypass(info.lpszProxyBypass);
      if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !found) return {};
      return {found.get(), foundBypass ? foundBypass.get() : L""};
    }
  }
  if (!proxy) return {};
  return {proxy.get(), bypass ? bypass.get() : L""};
}

// The same choice handed to a WinHTTP request, where WinHTTP cannot make it
// by itself (before Windows 8.1).
void UseUserProxy(HINTERNET request, const std::wstring& url, ULONGLONG deadline) {
  ProxyChoice choice = UserProxyFor(url, deadline);
  if (choice.proxies.empty()) return;
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = choice.proxies.data();
  info.lpszProxyBypass = choice.bypass.empty() ? nullptr : choice.bypass.data();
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
  ULONGLONG deadline = 0;
  InternetHandle session;  // opened for the first hop that needs WinHTTP
  bool automaticProxy = false;
  Page page;
  std::wstring next;
};

InternetHandle OpenSession(bool& automaticProxy);

HopEnd RunWinHttpHop(Fetch& fetch, const std::wstring& url, const Address& address, int followed) {
  if (!fetch.session) fetch.session = OpenSession(fetch.automaticProxy);
  if (!fetch.session) return HopEnd::Failed;
  const InternetHandle connection(
      WinHttpConnect(fetch.session.get(), address.host.c_str(), address.port, 0));
  if (!connection) return HopEnd::Failed;
  Request request(connection.get(), address);  // goes before the connection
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

// ---- Plain http over Winsock ----

// Winsock for the length of one fetch.
struct WinsockUse {
  WinsockUse() {
    WSADATA data;
    ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (ready) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool ready = false;
};

// FetchPolicy's bounds on what is taken off the wire.
ResponseLimits FetchLimits() {
  ResponseLimits limits;
  limits.maxHeadBytes = FetchPolicy::kHeadCap;
  limits.maxBodyBytes = FetchPolicy::kWireBodyCap;
  return limits;
}

// Where a plain hop's socket connects, and whether the request goes to a
// proxy (in absolute form).
struct Route {
  const Address* address = nullptr;  // the page's
  std::wstring host;                 // what the socket connects to
  INTERNET_PORT port = 0;
  bool viaProxy = false;
};

std::wstring Unbracketed(const std::wstring& host) {
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']')
    return host.substr(1, host.size() - 2);
  return host;
}

std::wstring LowerWide(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

struct AddressInfoFree {
  void operator()(ADDRINFOW* info) const { FreeAddrInfoW(info); }
};
using NumericInfo = std::unique_ptr<ADDRINFOW, AddressInfoFree>;

// `host` as a numeric address, looked up without any network.
NumericInfo NumericAddress(const std::wstring& host, INTERNET_PORT port) {
  ADDRINFOW hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const std::wstring service = std::to_wstring(port);
  if (GetAddrInfoW(Unbracketed(host).c_str(), service.c_str(), &hints, &found) != 0) return {};
  return NumericInfo(found);
}

bool IsLoopback(const std::wstring& host) {
  if (LowerWide(host) == L"localhost") return true;
  const NumericInfo numeric = NumericAddress(host, 80);
  if (!numeric) return false;
  if (numeric->ai_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(numeric->ai_addr);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(numeric->ai_addr);
  return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

// A cancellable name lookup (GetAddrInfoExW with an OVERLAPPED) is there
// from Windows 8 on; these two come with it.
using CancelLookup = INT(WSAAPI*)(LPHANDLE);
using LookupResult = INT(WSAAPI*)(LPOVERLAPPED);
template <typename Function>
Function Ws2Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), name)));
}

bool CanLookUpCancellably() {
  return Ws2Function<CancelLookup>("GetAddrInfoExCancel") &&
         Ws2Function<LookupResult>("GetAddrInfoExOverlappedResult");
}

bool IsSafeOnTheWire(std::wstring_view text) {
  for (const wchar_t c : text)
    if (c <= 0x20 || c >= 0x7F) return false;
  return !text.empty();
}

// How a plain-http hop to `address` goes: over our own socket, directly or
// to an HTTP proxy of the user's settings (loopback always directly); or
// nullopt, through WinHTTP, for what this code does not speak.
std::optional<Route> PlainRoute(const std::wstring& url, const Address& address,
                                ULONGLONG deadline) {
  if (!IsSafeOnTheWire(address.host) || !IsSafeOnTheWire(address.target)) return std::nullopt;
  Route route{&address, address.host, address.port, false};
  if (!IsLoopback(address.host)) {
    const ProxyChoice choice = UserProxyFor(url, deadline);
    const HttpProxy proxy = HttpProxyIn(choice.proxies);
    if (!proxy.readable) return std::nullopt;
    if (!proxy.host.empty() && !BypassesProxy(choice.bypass, address.host, address.port)) {
      route.host = proxy.host;
      route.port = proxy.port;
      route.viaProxy = true;
    }
  }
  if (!IsSafeOnTheWire(route.host)) return std::nullopt;
  if (!NumericAddress(route.host, route.port) && !CanLookUpCancellably()) return std::nullopt;
  return route;
}

// The whole request. Accept-Encoding names exactly what ContentDecoder
// takes.
std::string RequestFor(const Route& route) {
  const Address& address = *route.address;
  std::string host = Narrow(address.host);
  if (host.find(':') != std::string::npos && host.front() != '[') {
    host.insert(host.begin(), '[');
    host.push_back(']');
  }
  if (address.port != 80) host.append(":").append(std::to_string(address.port));
  std::string request = "GET ";
  if (route.viaProxy) request.append("http://").append(host);
  request.append(Narrow(address.target)).append(" HTTP/1.1\r\nHost: ").append(host);
  request.append(
      "\r\nUser-Agent: Tamrel/1.00\r\nAccept: */*\r\n"
      "Accept-Encoding: gzip, deflate\r\n"
      "Cache-Control: no-cache\r\nPragma: no-cache\r\n"
      "Connection: close\r\n\r\n");
  return request;
}

using Endpoint = std::vector<char>;  // a sockaddr of its family's size

void AddEndpoint(const sockaddr* address, size_t length, std::vector<Endpoint>& into) {
  const char* bytes = reinterpret_cast<const char*>(address);
  into.emplace_back(bytes, bytes + length);
}

// One GetAddrInfoExW in flight, and what it writes to. Lives until the
// lookup has ended: when a cancel is not confirmed, it is left to the
// lookup rather than freed under it.
struct Lookup {
  OVERLAPPED overlapped{};
  ADDRINFOEXW* result = nullptr;
  HANDLE cancel = nullptr;
  Lookup() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Lookup() {
    if (result) FreeAddrInfoExW(result);
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
};

// The addresses `host` names, empty on failure: a numeric one at once, a
// name by a cancellable lookup waited for while messages are dispatched,
// and cancelled at the deadline or on WM_QUIT.
std::vector<Endpoint> Resolve(const std::wstring& host, INTERNET_PORT port, ULONGLONG deadline) {
  std::vector<Endpoint> endpoints;
  if (const NumericInfo numeric = NumericAddress(host, port)) {
    for (const ADDRINFOW* at = numeric.get(); at; at = at->ai_next)
      AddEndpoint(at->ai_addr, at->ai_addrlen, endpoints);
    return endpoints;
  }
  auto lookup = std::make_unique<Lookup>();
  if (!lookup->overlapped.hEvent) return endpoints;
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  const std::wstring service = std::to_wstring(port);
  const int started =
      GetAddrInfoExW(host.c_str(), service.c_str(), NS_DNS, nullptr, &hints, &lookup->result,
                     nullptr, &lookup->overlapped, nullptr, &lookup->cancel);
  if (started == WSA_IO_PENDING) {
    if (WaitPumping(lookup->overlapped.hEvent, deadline) != WaitEnd::Signalled) {
      Ws2Function<CancelLookup>("GetAddrInfoExCancel")(&lookup->cancel);
      // Confirmed at once where the cancel works; where it does not (Wine),
      // the lookup of a name that hangs is left what it writes to: a small
      // leak beats a wild write.
      if (WaitPumping(lookup->overlapped.hEvent, GetTickCount64() + kClosingWait) !=
          WaitEnd::Signalled)
        lookup.release();
      return endpoints;
    }
  } else if (started != NO_ERROR) {
    return endpoints;
  }
  if (Ws2Function<LookupResult>("GetAddrInfoExOverlappedResult")(&lookup->overlapped) != NO_ERROR)
    return endpoints;
  // mingw-w64 declares ai_next with a tag of its own spelling: the same struct.
  for (const ADDRINFOEXW* at = lookup->result; at;
       at = reinterpret_cast<const ADDRINFOEXW*>(at->ai_next))
    AddEndpoint(at->ai_addr, at->ai_addrlen, endpoints);
  return endpoints;
}

// One non-blocking socket whose network events signal one event object,
// which WaitPumping waits on. Closing it (abortively: nothing of it lingers)
// ends whatever it had in progress.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }

  // Connects to one address; false on refusal, time-out or WM_QUIT.
  bool Open(const Endpoint& endpoint, ULONGLONG deadline) {
    Close();
    const auto* address = reinterpret_cast<const sockaddr*>(endpoint.data());
    if (!event_) return false;
    socket_ = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return false;
    // Also makes the socket non-blocking.
    if (WSAEventSelect(socket_, event_.get(), FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0)
      return false;
    if (connect(socket_, address, static_cast<int>(endpoint.size())) == 0) return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    while (!(seen_ & FD_CONNECT))
      if (!Await(deadline)) return false;
    return errors_[FD_CONNECT_BIT] == 0;
  }

  bool SendAll(std::string_view bytes, ULONGLONG deadline) {
    while (!bytes.empty()) {
      const int sent = send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<size_t>(sent));
        continue;
      }
      if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
      seen_ &= ~FD_WRITE;
      while (!(seen_ & (FD_WRITE | FD_CLOSE)))
        if (!Await(deadline)) return false;
    }
    return true;
  }

  // The next bytes into `buffer`: their count, 0 at an orderly end, -1 on
  // a reset, the deadline or WM_QUIT. Between reads the window's messages
  // are dispatched, however fast the bytes come.
  int Receive(char* buffer, int size, ULONGLONG deadline) {
    for (;;) {
      if (GetTickCount64() >= deadline) return -1;
      const int got = recv(socket_, buffer, size, 0);
      if (got > 0) return PumpWaitingMessages() ? got : -1;
      if (got == 0) return 0;
      if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
      // FD_CLOSE comes once, after the last data; WSAEWOULDBLOCK past it
      // means nothing more will come.
      if (seen_ & FD_CLOSE) return errors_[FD_CLOSE_BIT] == 0 ? 0 : -1;
      if (!Await(deadline)) return -1;
    }
  }

 private:
  // Waits for the next network events and records them.
  bool Await(ULONGLONG deadline) {
    if (WaitPumping(event_.get(), deadline) != WaitEnd::Signalled) return false;
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(socket_, event_.get(), &events) != 0) return false;
    seen_ |= events.lNetworkEvents;
    for (int bit = 0; bit < FD_MAX_EVENTS; ++bit)
      if (events.lNetworkEvents & (1L << bit)) errors_[bit] = events.iErrorCode[bit];
    return true;
  }

  void Close() {
    if (socket_ == INVALID_SOCKET) return;
    linger abort{1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
               sizeof(abort));
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
    seen_ = 0;
    std::fill(std::begin(errors_), std::end(errors_), 0);
    if (event_) ResetEvent(event_.get());
  }

  OwnedHandle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  SOCKET socket_ = INVALID_SOCKET;
  long seen_ = 0;  // FD_ bits recorded so far
  int errors_[FD_MAX_EVENTS] = {};
};

// Decides on the head alone: a page to read (with its decoder), a hop to
// follow, or a failure.
HopEnd OnHead(Fetch& fetch, const std::wstring& url, const ResponseHead& head, int followed,
              std::optional<ContentDecoder>& decoder) {
  switch (FetchPolicy::ForStatus(head.status)) {
    case FetchPolicy::Answer::Page: {
      const std::string encoding = head.JoinedField("content-encoding");
      decoder = ContentDecoder::ForEncoding(encoding);
      fetch.page.contentType = std::string(head.Field("content-type").value_or(""));
      return decoder &&
                     FetchPolicy::MayReadDeclared(head.Field("content-length"), !encoding.empty())
                 ? HopEnd::Page
                 : HopEnd::Failed;
    }
    case FetchPolicy::Answer::Redirect: {
      auto next = RedirectTarget(url, Widen(head.Field("location").value_or("")), followed);
      if (!next) return HopEnd::Failed;
      fetch.next = std::move(*next);
      return HopEnd::Redirect;
    }
    case FetchPolicy::Answer::Failure:
      break;
  }
  return HopEnd::Failed;
}

// Reads the response off `connection` through the parser and the decoder.
HopEnd ReadResponse(Fetch& fetch, const std::wstring& url, Connection& connection, int followed) {
  HttpResponseParser parser(FetchLimits());
  std::optional<ContentDecoder> decoder;
  std::vector<char> buffer(kReadChunk);
  for (;;) {
    const int got =
        connection.Receive(buffer.data(), static_cast<int>(buffer.size()), fetch.deadline);
    if (got < 0) return HopEnd::Failed;
    const HttpResponseParser::Progress progress =
        got == 0 ? parser.Close() : parser.Feed({buffer.data(), static_cast<size_t>(got)});
    if (!decoder) {
      if (!parser.Head()) {
        if (progress == HttpResponseParser::Progress::NeedMore && got > 0) continue;
        return HopEnd::Failed;
      }
      const HopEnd decided = OnHead(fetch, url, *parser.Head(), followed, decoder);
      if (decided != HopEnd::Page) return decided;
    }
    if (progress == HttpResponseParser::Progress::Failed ||
        !decoder->Append(parser.TakeBody(), fetch.page.body, FetchPolicy::kBodyCap))
      return HopEnd::Failed;
    if (progress == HttpResponseParser::Progress::Complete)
      return decoder->Finish() ? HopEnd::Page : HopEnd::Failed;
    if (got == 0) return HopEnd::Failed;
  }
}

HopEnd RunSocketHop(Fetch& fetch, const std::wstring& url, const Route& route, int followed) {
  const std::vector<Endpoint> endpoints = Resolve(route.host, route.port, fetch.deadline);
  Connection connection;
  bool connected = false;
  for (const Endpoint& endpoint : endpoints) {
    if (GetTickCount64() >= fetch.deadline) break;
    if ((connected = connection.Open(endpoint, fetch.deadline))) break;
  }
  if (!connected || !connection.SendAll(RequestFor(route), fetch.deadline)) return HopEnd::Failed;
  return ReadResponse(fetch, url, connection, followed);
}

}  // namespace

std::optional<std::u16string> FetchPageText(std::string_view url,
                                            std::chrono::milliseconds timeout) {
  Fetch fetch;
  fetch.deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  const WinsockUse winsock;
  std::wstring current = Widen(url);
  for (int followed = 0;; ++followed) {
    const std::optional<Address> address = Crack(current);
    if (!address) return std::nullopt;
    fetch.page = {};
    std::optional<Route> route;
    if (!address->secure && winsock.ready) route = PlainRoute(current, *address, fetch.deadline);
    switch (route ? RunSocketHop(fetch, current, *route, followed)
                  : RunWinHttpHop(fetch, current, *address, followed)) {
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
