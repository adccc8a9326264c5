#include "host/win/winhttp_hop.h"

#include <cstdint>

#include "host/fetch_policy.h"
#include "host/win/user_proxy.h"

namespace tamrel::win_host {
namespace {

constexpr wchar_t kRequestHeaders[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";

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
  const int left = MillisecondsLeft(deadline);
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

// Reads the body of a 2xx answer; a failure on any fault.
HopResult ReadPage(WinHttpRequest& request, bool decoding, ULONGLONG deadline) {
  const HINTERNET handle = request.Handle();
  const std::string coding =
      Lower(Trimmed(Narrow(Header(handle, WINHTTP_QUERY_CONTENT_ENCODING).value_or(L""))));
  const bool identity = coding.empty() || coding == "identity";
  if (!identity && !(decoding && (coding == "gzip" || coding == "x-gzip")))
    return HopResult::Failure();
  bool malformed = false;
  const std::optional<std::uint64_t> declared = DeclaredLength(handle, malformed);
  if (malformed || (declared && !FetchPolicy::MayRead(*declared, !identity)))
    return HopResult::Failure();
  std::string body;
  for (;;) {
    const std::optional<DWORD> got = request.Read(deadline);
    if (!got) return HopResult::Failure();
    if (*got == 0) break;
    if (!FetchPolicy::BodyFits(body.size() + *got)) return HopResult::Failure();
    body.append(request.Data(), *got);
  }
  // A connection that ends early looks like the end of the body.
  if (declared && identity && body.size() != *declared) return HopResult::Failure();
  return HopResult::WithPage(std::move(body),
                             Narrow(Header(handle, WINHTTP_QUERY_CONTENT_TYPE).value_or(L"")));
}

}  // namespace

HopResult RunWinHttpHop(WinHttpSession& session, const std::wstring& url,
                        const PageAddress& address, int followed, ULONGLONG deadline) {
  const HINTERNET opened = session.Opened();
  if (!opened) return HopResult::Failure();
  const InternetHandle connection(WinHttpConnect(opened, address.host.c_str(), address.port, 0));
  if (!connection) return HopResult::Failure();
  const auto request = WinHttpRequest::Open(connection.get(), address);  // goes first
  if (!request) return HopResult::Failure();
  const bool decoding = Configure(request->Handle(), deadline);
  if (!session.ResolvesProxies()) UseUserProxy(request->Handle(), url, deadline);
  if (!request->Send(kRequestHeaders, deadline) || !HeadIsSound(request->Handle()))
    return HopResult::Failure();
  switch (FetchPolicy::ForStatus(StatusOf(request->Handle()))) {
    case FetchPolicy::Answer::Page:
      return ReadPage(*request, decoding, deadline);
    case FetchPolicy::Answer::Redirect: {
      auto next = RedirectTarget(
          url, Header(request->Handle(), WINHTTP_QUERY_LOCATION).value_or(L""), followed);
      return next ? HopResult::RedirectTo(std::move(*next)) : HopResult::Failure();
    }
    case FetchPolicy::Answer::Failure:
      break;
  }
  return HopResult::Failure();
}

}  // namespace tamrel::win_host
