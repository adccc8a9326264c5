// Owning wrappers for the handles the Windows fetch opens, and the part of
// a deadline that is left, in the milliseconds the APIs take.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <memory>

namespace tamrel::win_host {

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// At least 1: a zero would mean "no time-out" to WinHTTP.
inline int MillisecondsLeft(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now < deadline ? static_cast<int>(deadline - now) : 1;
}

}  // namespace tamrel::win_host
