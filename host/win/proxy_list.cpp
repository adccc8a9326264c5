/*
 * Turns the text lists of the proxy settings into two answers: which HTTP proxy to use, and
 * whether a host skips it. Both lists go through the same splitter, which lowers the case, so the
 * comparisons after it are plain ones. The proxy reader stops at the first entry meant for http,
 * even when that entry cannot be read; the bypass check goes on until an entry matches. Nothing is
 * kept between calls.
 */
#include "host/win/proxy_list.h"

#include <vector>

#include "host/ascii.h"

namespace tamrel::win_host {
namespace {

bool IsSeparator(wchar_t c) {
  return c == L';' || c == L',' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// The list's entries, lower case.
std::vector<std::wstring> Entries(std::wstring_view list) {
  std::vector<std::wstring> entries;
  std::size_t start = 0;
  // The index runs one past the last character, so the final entry is stored without a separator
  // after it; empty runs are dropped, and "a;; b" gives "a" and "b".
  for (std::size_t at = 0; at <= list.size(); ++at) {
    if (at < list.size() && !IsSeparator(list[at])) continue;
    if (at > start) entries.push_back(AsciiLowered(list.substr(start, at - start)));
    start = at + 1;
  }
  return entries;
}

// '*' for any run, '?' for any one character. Settings are the user's own,
// and short, so plain recursion does.
bool Matches(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == L'*')
    return Matches(pattern.substr(1), text) || (!text.empty() && Matches(pattern, text.substr(1)));
  return !text.empty() && (pattern[0] == L'?' || pattern[0] == text[0]) &&
         Matches(pattern.substr(1), text.substr(1));
}

void DropPrefix(std::wstring& entry, std::wstring_view prefix) {
  if (entry.compare(0, prefix.size(), prefix) == 0) entry.erase(0, prefix.size());
}

// "host[:port]" (a bracketed IPv6 host kept whole) into `proxy`.
bool ReadHostAndPort(const std::wstring& entry, HttpProxy& proxy) {
  const std::size_t colon = entry.rfind(L':');
  // A colon inside brackets marks no port: "[::1]" has a ']' after its last colon and stays whole,
  // while "[::1]:8080" splits into "[::1]" and 8080.
  const bool hasPort = colon != std::wstring::npos && entry.find(L']', colon) == std::wstring::npos;
  proxy.host = hasPort ? entry.substr(0, colon) : entry;
  proxy.port = 80;
  if (hasPort) {
    const std::wstring digits = entry.substr(colon + 1);
    // Five digits at most keep std::stoul within range; 70000 gets past here and is refused by the
    // check below.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of(L"0123456789") != std::wstring::npos)
      return false;
    const unsigned long port = std::stoul(digits);
    if (port == 0 || port > 65535) return false;
    proxy.port = static_cast<std::uint16_t>(port);
  }
  return !proxy.host.empty() && proxy.host.find_first_of(L"/=") == std::wstring::npos;
}

}  // namespace

HttpProxy HttpProxyIn(std::wstring_view proxies) {
  for (std::wstring entry : Entries(proxies)) {
    const std::size_t equals = entry.find(L'=');
    if (equals != std::wstring::npos) {
      if (entry.compare(0, equals, L"http") != 0) continue;  // https=, socks=, ftp=
      entry.erase(0, equals + 1);
    }
    DropPrefix(entry, L"http://");
    if (!entry.empty() && entry.back() == L'/') entry.pop_back();
    HttpProxy proxy;
    if (!ReadHostAndPort(entry, proxy)) return {false, {}, 0};
    return proxy;
  }
  return {};
}

bool BypassesProxy(std::wstring_view bypass, std::wstring_view host, std::uint16_t port) {
  const std::wstring name = AsciiLowered(host);
  const std::wstring nameAndPort = name + L":" + std::to_wstring(port);
  for (std::wstring entry : Entries(bypass)) {
    if (entry == L"<local>") {
      // The colon rules out IPv6 addresses, which may have no dot either.
      if (name.find_first_of(L".:") == std::wstring::npos) return true;
      continue;
    }
    DropPrefix(entry, L"http://");
    if (entry.find(L"://") != std::wstring::npos) continue;  // for another scheme
    if (Matches(entry, name) || Matches(entry, nameAndPort)) return true;
  }
  return false;
}

}  // namespace tamrel::win_host
