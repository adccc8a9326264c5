// The rules the page fetch applies to each answer: which statuses count,
// where a redirect may lead, how much body is accepted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tamrel::win_host {

inline constexpr int kMaxRedirects = 5;
inline constexpr std::size_t kBodyCap = std::size_t{1} << 20;  // bytes, after content decoding

bool IsSuccessStatus(unsigned long status);   // 2xx
bool IsRedirectStatus(unsigned long status);  // 301, 302, 303, 307, 308

// The address a redirect from `current` with this Location header leads
// to, resolved against `current`; nullopt unless it is an http or https
// address.
std::optional<std::wstring> RedirectTarget(const std::wstring& current,
                                           const std::wstring& location);

}  // namespace tamrel::win_host
