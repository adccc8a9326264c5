// Looking up the addresses a host name stands for, from the window's
// thread: a numeric address at once, a name by a cancellable
// GetAddrInfoExW waited for while window messages are dispatched.
#pragma once

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <string>
#include <vector>

namespace tamrel::win_host {

using Endpoint = std::vector<char>;  // a sockaddr of its family's size

// Whether Resolve can look `host` up here: a numeric address always, a
// name only where the lookup can be cancelled (Windows 8 and later).
bool CanResolve(const std::wstring& host, INTERNET_PORT port);

// "localhost", or a numeric loopback address (127/8, ::1).
bool IsLoopback(const std::wstring& host);

// The addresses `host` names, in the order the system gives them; empty
// on failure. A lookup still running at the deadline or on WM_QUIT is
// cancelled.
std::vector<Endpoint> Resolve(const std::wstring& host, INTERNET_PORT port, ULONGLONG deadline);

}  // namespace tamrel::win_host
