// Whole passes against loopback servers: a fake host, whose clock only
// records what it is told, given the real Linux fetch. Test support only.
#pragma once

#include <QNetworkAccessManager>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "host/linux/page_fetch.h"
#include "support/fake_host.h"

namespace tamrel::testing {

// Every fetch of `host` goes to `url` (the program's own address is a
// public one) and is bounded by `timeout`; the clock reads 2026-12-20
// 12:00:00, and no call is recorded, so that thousands of passes grow
// nothing.
inline void UseRealFetch(FakeHost& host, std::string url, std::chrono::milliseconds timeout) {
  auto network = std::make_shared<QNetworkAccessManager>();
  host.fetch = [network, url = std::move(url), timeout](std::string_view) {
    return linux_host::FetchPageText(*network, url, timeout);
  };
  host.nowDate = {2026, 12, 20};
  host.nowTime = {12, 0, 0};
  host.recordCalls = false;
}

}  // namespace tamrel::testing
