// The time page's HTTP GET on Linux, through Qt Network.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class QNetworkAccessManager;

namespace tamrel::linux_host {

inline constexpr std::chrono::milliseconds kRequestTimeout{60'000};
inline constexpr long long kBodyCap = 1 << 20;  // bytes, after content decoding

// GET `url` and return the body as text, or nullopt on any failure. Runs a
// local event loop while it waits, so the window keeps painting and seeing
// keys; the whole request, connect included, is bounded by `timeout`.
std::optional<std::u16string> FetchPageText(
    QNetworkAccessManager& network, std::string_view url,
    std::chrono::milliseconds timeout = kRequestTimeout);

}  // namespace tamrel::linux_host
