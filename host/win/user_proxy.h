// Where the user's own proxy settings (auto-detection, a PAC script, a
// fixed proxy) send an address, as WinHTTP resolves them; proxy_list.h
// reads what comes back.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

namespace tamrel::win_host {

// A proxy list and its bypass list in WinHTTP's forms, both empty when
// the address goes direct.
struct ProxyChoice {
  std::wstring proxies;
  std::wstring bypass;
};

// Looked up in a WinHTTP session of its own, synchronously (the window
// does not paint meanwhile), bounded by what is left until `deadline`.
ProxyChoice UserProxyFor(const std::wstring& url, ULONGLONG deadline);

// The same choice handed to a WinHTTP request, where WinHTTP cannot make
// it by itself (before Windows 8.1).
void UseUserProxy(HINTERNET request, const std::wstring& url, ULONGLONG deadline);

}  // namespace tamrel::win_host
