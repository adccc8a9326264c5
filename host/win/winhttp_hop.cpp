#include "host/win/winhttp_hop.h"

#include "host/fetch_policy.h"
#include "host/http_exchange.h"
#include "host/win/user_proxy.h"

namespace tamrel::win_host {
namespace {

bool SetNumber(HINTERNET handle, DWORD option, DWORD value) {
  return WinHttpSetOption(handle, option, &value, sizeof(value));
}

// Bounds and manners for one hop. WinHTTP's own decompression stays off:
// the body comes as sent, for the content decoder both platforms share.
void Configure(HINTERNET request, ULONGLONG deadline) {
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
}

// The head as it came: status line, fields and the empty line after them.
std::optional<std::string> RawHead(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  std::string head = ToUtf8(value);
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) head += "\r\n";
  return head;
}

// The body, moved to the reader until it answers or the body ends.
ResponseReader::Answer ReadBody(WinHttpRequest& request, ResponseReader& reader,
                                ULONGLONG deadline) {
  for (;;) {
    const std::optional<DWORD> got = request.Read(deadline);
    if (!got) return ResponseReader::Answer::Failed;
    if (*got == 0) return reader.EndBody();
    const ResponseReader::Answer answer = reader.FeedBody({request.Data(), *got});
    if (answer != ResponseReader::Answer::NeedMore) return answer;
  }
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
  Configure(request->Handle(), deadline);
  if (!session.ResolvesProxies()) UseUserProxy(request->Handle(), url, deadline);
  // WinHTTP writes Host, User-Agent (the session's) and Connection itself.
  if (!request->Send(Widen(kRequestFields).c_str(), deadline)) return HopResult::Failure();
  const std::optional<std::string> head = RawHead(request->Handle());
  if (!head) return HopResult::Failure();
  ResponseReader reader;
  ResponseReader::Answer answer = reader.FeedHead(*head);
  if (answer == ResponseReader::Answer::NeedMore) answer = ReadBody(*request, reader, deadline);
  return HopResultOf(reader, answer, url, followed);
}

}  // namespace tamrel::win_host
