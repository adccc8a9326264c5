#include "host/win/winhttp_request.h"

#include <algorithm>
#include <atomic>

#include "host/http_exchange.h"
#include "host/win/message_pump.h"

namespace tamrel::win_host {

// Who answers for a PendingCall. The waiting thread does until it gives
// up on a handle that does not confirm its closing; it then hands the
// call over to the closing callback, which frees it.
enum class CallHolder : int { Waiter, ClosingCallback, Nobody };

// What the status callback tells the waiting thread about the request's
// one call in progress. The `completed` event orders the callback's writes
// before the waiting thread's reads. Lives until WinHTTP has said the
// request handle is closing: a pending read still writes into `buffer`.
struct PendingCall {
  std::atomic<CallHolder> holder{CallHolder::Waiter};
  OwnedHandle completed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  OwnedHandle closed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  DWORD status = 0;  // the callback status that ended the call
  DWORD bytes = 0;   // what the read gave
  char buffer[WinHttpRequest::kReadChunk];
};

namespace {

// A closed handle is confirmed within milliseconds; this only guards
// against a WinHTTP that never confirms.
constexpr DWORD kClosingWait = 5000;

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* call = reinterpret_cast<PendingCall*>(context);
  if (!call) return;  // the session's and the connection's own
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:  // the last callback of the request
      if (call->holder.exchange(CallHolder::Nobody) == CallHolder::ClosingCallback) {
        delete call;
      } else {
        SetEvent(call->closed.get());  // nothing may touch it after this
      }
      return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      call->bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      call->bytes = *static_cast<const DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      break;
    default:
      return;
  }
  call->status = status;
  SetEvent(call->completed.get());
}

}  // namespace

// WinHTTP resolves the system's proxy settings itself where it can.
HINTERNET WinHttpSession::Opened() {
  if (handle_) return handle_.get();
  handle_.reset(WinHttpOpen(Widen(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  automaticProxy_ = handle_ != nullptr;
  if (!handle_)
    handle_.reset(WinHttpOpen(Widen(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (handle_ && WinHttpSetStatusCallback(
                     handle_.get(), OnStatus,
                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                     0) == WINHTTP_INVALID_STATUS_CALLBACK)
    handle_.reset();
  return handle_.get();
}

WinHttpRequest::WinHttpRequest() : call_(std::make_unique<PendingCall>()) {}

std::unique_ptr<WinHttpRequest> WinHttpRequest::Open(HINTERNET connection,
                                                     const PageAddress& address) {
  std::unique_ptr<WinHttpRequest> request(new WinHttpRequest());
  if (!request->call_->completed || !request->call_->closed) return nullptr;
  request->handle_ =
      WinHttpOpenRequest(connection, L"GET", address.target.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, address.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request->handle_) return nullptr;
  auto context = reinterpret_cast<DWORD_PTR>(request->call_.get());
  request->contextSet_ =
      WinHttpSetOption(request->handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
  if (!request->contextSet_) return nullptr;  // closed without a callback to wait for
  return request;
}

WinHttpRequest::~WinHttpRequest() {
  if (!handle_) return;
  WinHttpCloseHandle(handle_);
  if (!contextSet_ || WaitForSingleObject(call_->closed.get(), kClosingWait) == WAIT_OBJECT_0)
    return;
  // Under Wine a pending read goes on until it ends by itself.
  if (call_->holder.exchange(CallHolder::ClosingCallback) == CallHolder::Nobody) {
    WaitForSingleObject(call_->closed.get(), INFINITE);  // it is being set just now
    return;
  }
  call_.release();  // the closing callback frees it
}

const char* WinHttpRequest::Data() const { return call_->buffer; }

bool WinHttpRequest::Send(const wchar_t* headers, ULONGLONG deadline) {
  auto context = reinterpret_cast<DWORD_PTR>(call_.get());
  return WinHttpSendRequest(handle_, headers, DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, context) &&
         Await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, deadline) &&
         WinHttpReceiveResponse(handle_, nullptr) &&
         Await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, deadline);
}

std::optional<DWORD> WinHttpRequest::Read(ULONGLONG deadline) {
  if (!WinHttpQueryDataAvailable(handle_, nullptr) ||
      !Await(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, deadline))
    return std::nullopt;
  const DWORD available = std::min(call_->bytes, kReadChunk);
  if (available == 0) return DWORD{0};
  if (!WinHttpReadData(handle_, call_->buffer, available, nullptr) ||
      !Await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, deadline))
    return std::nullopt;
  return call_->bytes;
}

bool WinHttpRequest::Await(DWORD status, ULONGLONG deadline) {
  return WaitPumping(call_->completed.get(), deadline) == WaitEnd::Signalled &&
         call_->status == status;
}

}  // namespace tamrel::win_host
