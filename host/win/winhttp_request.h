// WinHTTP in asynchronous mode, waited for on the window's thread: a
// fetch's session, and one request whose every call is started here and
// whose completion, which WinHTTP reports on a thread of its own, is
// waited for while window messages are dispatched. Closing the request
// handle is WinHTTP's documented cancel, safe while a call is pending; we
// wait for WinHTTP to confirm the handle is gone before anything it may
// still write to is freed.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <optional>

#include "host/win/page_url.h"
#include "host/win/win_handles.h"

namespace tamrel::win_host {

// One session for each fetch, opened for the first hop that needs it, so
// nothing of one fetch outlives it.
class WinHttpSession {
 public:
  // The session's handle, opened first if need be; null when WinHTTP
  // cannot be opened.
  HINTERNET Opened();
  // Whether WinHTTP resolves the system's proxy settings itself (Windows
  // 8.1 and later); else each request is given the user's proxy.
  bool ResolvesProxies() const { return automaticProxy_; }

 private:
  InternetHandle handle_;
  bool automaticProxy_ = false;
};

struct PendingCall;  // what WinHTTP's callback writes for the waiting thread

class WinHttpRequest {
 public:
  // The largest piece Read takes at once.
  static constexpr DWORD kReadChunk = 16 * 1024;

  // A GET of `address` over `connection`, which must outlive it; null when
  // WinHTTP refuses to open it or to take our callback's context.
  static std::unique_ptr<WinHttpRequest> Open(HINTERNET connection, const PageAddress& address);
  WinHttpRequest(const WinHttpRequest&) = delete;
  WinHttpRequest& operator=(const WinHttpRequest&) = delete;
  // Cancels whatever is pending and returns once WinHTTP has let go of the
  // handle.
  ~WinHttpRequest();

  HINTERNET Handle() const { return handle_; }

  // Sends the request with `headers` (CR LF after each) and waits for the
  // response head.
  bool Send(const wchar_t* headers, ULONGLONG deadline);

  // The next piece of the body: its size, 0 at the end, nullopt on failure.
  // Asks first what has come, and then reads no more than that, so that a
  // read never waits for more than the connection has given.
  std::optional<DWORD> Read(ULONGLONG deadline);
  // What the last Read gave.
  const char* Data() const;

 private:
  WinHttpRequest();
  bool Await(DWORD status, ULONGLONG deadline);

  std::unique_ptr<PendingCall> call_;
  HINTERNET handle_ = nullptr;
  bool contextSet_ = false;
};

}  // namespace tamrel::win_host
