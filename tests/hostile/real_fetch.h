// Whole passes against loopback servers: a fake host, whose clock only
// records what it is told, given the real Linux fetch. Test support only.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "host/linux/page_fetch.h"
#include "support/fake_host.h"

namespace tamrel::testing {

// Every fetch of `host` goes to `url` (the program's own address is a
// public one) and is bounded by `timeout` (see UseFetch).
inline void UseRealFetch(FakeHost& host, std::string url, std::chrono::milliseconds timeout) {
  UseFetch(host,
           [proxies = linux_host::SystemProxies(), url = std::move(url), timeout](
               std::string_view) { return linux_host::FetchPageText(proxies, url, timeout); });
}

}  // namespace tamrel::testing
