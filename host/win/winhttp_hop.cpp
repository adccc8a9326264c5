#include "host/win/winhttp_hop.h"

#include <algorithm>
#include <utility>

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

// The head as it came, then the body as WinHTTP reads it, its transfer
// coding undone.
class WinHttpStream final : public HopStream {
 public:
  WinHttpStream(InternetHandle connection, std::unique_ptr<WinHttpRequest> request,
                std::string head, ULONGLONG deadline)
      : connection_(std::move(connection)),
        request_(std::move(request)),
        pending_(std::move(head)),
        deadline_(deadline) {}

  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    if (at_ == pending_.size()) {
      const std::optional<DWORD> got = request_->Read(deadline_);
      if (!got) return std::nullopt;
      pending_.assign(request_->Data(), *got);
      at_ = 0;
      if (*got == 0) return 0;
    }
    const std::size_t taken = std::min(size, pending_.size() - at_);
    std::copy_n(pending_.data() + at_, taken, buffer);
    at_ += taken;
    return taken;
  }

  BodyFraming Framing() const override { return BodyFraming::Dechunked; }

 private:
  InternetHandle connection_;
  std::unique_ptr<WinHttpRequest> request_;  // goes before its connection
  std::string pending_;
  std::size_t at_ = 0;
  ULONGLONG deadline_;
};

}  // namespace

std::unique_ptr<HopStream> OpenWinHttpHop(WinHttpSession& session, const std::wstring& url,
                                          const PageAddress& address, ULONGLONG deadline) {
  const HINTERNET opened = session.Opened();
  if (!opened) return nullptr;
  InternetHandle connection(WinHttpConnect(opened, address.host.c_str(), address.port, 0));
  if (!connection) return nullptr;
  auto request = WinHttpRequest::Open(connection.get(), address);
  if (!request) return nullptr;
  Configure(request->Handle(), deadline);
  if (!session.ResolvesProxies()) UseUserProxy(request->Handle(), url, deadline);
  // WinHTTP writes Host, User-Agent (the session's) and Connection itself.
  if (!request->Send(Widen(kRequestFields).c_str(), deadline)) return nullptr;
  std::optional<std::string> head = RawHead(request->Handle());
  if (!head) return nullptr;
  return std::make_unique<WinHttpStream>(std::move(connection), std::move(request),
                                         std::move(*head), deadline);
}

}  // namespace tamrel::win_host
