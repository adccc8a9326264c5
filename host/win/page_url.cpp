/*
 * Cracks page addresses, resolves redirect targets and converts text between UTF-16 and byte
 * strings. What cannot be used as an address comes back as nullopt, while a conversion that yields
 * nothing comes back as an empty string.
 */
#include "host/win/page_url.h"

#include <shlwapi.h>

#include <vector>

namespace tamrel::win_host {

std::optional<PageAddress> CrackPageUrl(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // Null pointers with nonzero lengths make WinHttpCrackUrl point into `url` instead of copying.
  // The parts are not terminated there, so each is copied out below by its length.
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::nullopt;
  PageAddress address;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  if (address.host.empty()) return std::nullopt;
  address.port = parts.nPort;
  address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  address.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  address.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The extra info holds query and fragment together: "/a?b=1#c" is kept as "/a?b=1". Without a
  // '#', find gives npos and substr keeps everything.
  address.target = address.target.substr(0, address.target.find(L'#'));
  // An address with a query but no path leaves "?x=1" here, which becomes "/?x=1".
  if (address.target.empty() || address.target[0] != L'/') address.target.insert(0, L"/");
  return address;
}

std::optional<std::wstring> CombineUrl(const std::wstring& current, const std::wstring& location) {
  if (location.empty()) return std::nullopt;
  DWORD size = 2084;  // the longest address the shell and WinHTTP take
  std::vector<wchar_t> combined(size + 1);
  if (UrlCombineW(current.c_str(), location.c_str(), combined.data(), &size, 0) != S_OK)
    return std::nullopt;
  // On success `size` has become the length without the terminator.
  return std::wstring(combined.data(), size);
}

std::wstring Widen(std::string_view text) {
  std::wstring out;
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace tamrel::win_host
