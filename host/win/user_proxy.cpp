/*
 * Reads the current user's proxy settings and settles them into one proxy list with its bypass
 * list. Auto-detection or a script is asked first when set; the fixed proxy is used if there is no
 * such setting or the lookup fails. The result can also be put on a WinHTTP request, which has to
 * happen before that request is sent.
 */
#include "host/win/user_proxy.h"

#include <memory>

#include "host/http_exchange.h"
#include "host/win/page_url.h"
#include "host/win/win_handles.h"

namespace tamrel::win_host {
namespace {

struct GlobalStringFree {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalString = std::unique_ptr<wchar_t, GlobalStringFree>;

}  // namespace

ProxyChoice UserProxyFor(const std::wstring& url, ULONGLONG deadline) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return {};  // direct
  // Taken over at once, so each return below frees the strings WinHTTP allocated.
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
    // The lookup's own session uses no proxy, since which one to use is still unknown.
    const InternetHandle lookup(WinHttpOpen(Widen(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    const int left = MillisecondsLeft(deadline);
    WINHTTP_PROXY_INFO info{};
    if (lookup && WinHttpSetTimeouts(lookup.get(), left, left, left, left) &&
        WinHttpGetProxyForUrl(lookup.get(), url.c_str(), &options, &info)) {
      const GlobalString found(info.lpszProxy), foundBypass(info.lpszProxyBypass);
      // A lookup that answers "direct" is final and does not fall back to the fixed proxy.
      if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !found) return {};
      return {found.get(), foundBypass ? foundBypass.get() : L""};
    }
  }
  if (!proxy) return {};
  return {proxy.get(), bypass ? bypass.get() : L""};
}

void UseUserProxy(HINTERNET request, const std::wstring& url, ULONGLONG deadline) {
  // Not const: WINHTTP_PROXY_INFO takes writable pointers into these strings, which live until the
  // option is set.
  ProxyChoice choice = UserProxyFor(url, deadline);
  if (choice.proxies.empty()) return;
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = choice.proxies.data();
  info.lpszProxyBypass = choice.bypass.empty() ? nullptr : choice.bypass.data();
  WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info));
}

}  // namespace tamrel::win_host
