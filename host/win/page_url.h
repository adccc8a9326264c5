// The page's address on Windows: cracked into its parts by WinHTTP, a
// redirect's Location resolved by the shell's URL rules, and the narrowing
// and widening between the fetch's wide strings and the wire's bytes.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>
#include <string_view>

namespace tamrel::win_host {

// An http or https address.
struct PageAddress {
  std::wstring host;  // as WinHTTP gives it (an IPv6 one in brackets)
  INTERNET_PORT port = 0;
  std::wstring target;  // path and query, from "/", without the fragment
  bool secure = false;  // https
};

std::optional<PageAddress> CrackPageUrl(const std::wstring& url);

// Where a redirect from `current` to `location` leads.
std::optional<std::wstring> CombineUrl(const std::wstring& current, const std::wstring& location);

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::wstring Widen(std::string_view text);
// UTF-16 to UTF-8, for what goes on the wire or to the response reader:
// anything but ASCII there is refused or kept as it came.
std::string ToUtf8(std::wstring_view text);
// Schemes and host names are ASCII where they matter; anything else
// becomes '?', and so never matches.
std::string Narrow(std::wstring_view text);

}  // namespace tamrel::win_host
