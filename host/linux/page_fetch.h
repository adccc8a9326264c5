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
inline constexpr int kMaxRedirects = 5;

// GET `url` (http or https) and return the body as text (DecodePageBody),
// or nullopt on any failure: a bad address, no connection, the time-out,
// a status other than 2xx, a body over kBodyCap after gzip or other
// content decoding, more than kMaxRedirects redirects or one to a scheme
// other than http/https (or from https down to http).
//
// The whole request, connect included, is bounded by `timeout`. The call
// is synchronous for its caller but runs a local event loop while it
// waits, so the window keeps painting and seeing keys; a handler run from
// that loop may call it again (each call owns its own reply). Nothing is
// read from or stored in a local cache, and the request asks every cache
// on the way for a fresh answer.
//
// Needs a QCoreApplication, and `network` must outlive the call (nothing
// run from the local loop may delete it). On its first call it turns on the system's
// proxy settings for the whole application
// (QNetworkProxyFactory::setUseSystemConfiguration).
std::optional<std::u16string> FetchPageText(
    QNetworkAccessManager& network, std::string_view url,
    std::chrono::milliseconds timeout = kRequestTimeout);

}  // namespace tamrel::linux_host
