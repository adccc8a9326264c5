// The time page's HTTP GET on Windows, through WinINet with the system's
// proxy settings.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamrel::win_host {

inline constexpr std::chrono::milliseconds kRequestTimeout{60'000};

// GET `url` and return the body as text, or nullopt on any failure: no
// connection, a status outside 2xx, more than kMaxRedirects redirects or
// one to anything but http/https, a body over kBodyCap, or `timeout`
// passing. Caches are bypassed. Synchronous for the caller, but the
// request runs on a worker thread while this thread keeps dispatching
// window messages, so the window paints and sees keys meanwhile.
std::optional<std::u16string> FetchPageText(std::string_view url,
                                            std::chrono::milliseconds timeout = kRequestTimeout);

}  // namespace tamrel::win_host
