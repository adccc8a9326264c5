/*
 * Judges an answer's status by its number and resolves a redirect's Location with WinINet: the two
 * addresses are combined first, then the result is cracked to check its scheme and host.
 */
#include "host/win/fetch_policy.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

namespace tamrel::win_host {

bool IsSuccessStatus(unsigned long status) { return status >= 200 && status <= 299; }

bool IsRedirectStatus(unsigned long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::wstring> RedirectTarget(const std::wstring& current,
                                           const std::wstring& location) {
  if (location.empty()) return std::nullopt;
  DWORD size = INTERNET_MAX_URL_LENGTH;
  std::vector<wchar_t> combined(size + 1);
  if (!InternetCombineUrlW(current.c_str(), location.c_str(), combined.data(), &size, 0))
    return std::nullopt;
  // On success `size` counts the characters without the terminating null.
  std::wstring target(combined.data(), size);

  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = 1;  // ask for the host, to refuse addresses without one
  if (!InternetCrackUrlW(target.c_str(), 0, 0, &parts)) return std::nullopt;
  const bool web = parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS;
  // An absolute Location replaces `current` whole, so an ftp address gets this far and stops here.
  if (!web || parts.dwHostNameLength == 0) return std::nullopt;
  return target;
}

}  // namespace tamrel::win_host
