// How one hop of the Windows fetch ended: with the page, with the address
// of the next hop, or failed. Each hop returns one; page_fetch.cpp runs
// the hops.
#pragma once

#include <string>
#include <utility>

#include "host/http_exchange.h"

namespace tamrel::win_host {

struct HopResult {
  enum class End { Page, Redirect, Failed };

  static HopResult Failure() { return {}; }
  static HopResult WithPage(std::string body, std::string contentType) {
    return {End::Page, std::move(body), std::move(contentType), {}};
  }
  static HopResult RedirectTo(std::wstring next) {
    return {End::Redirect, {}, {}, std::move(next)};
  }

  End end = End::Failed;
  std::string body;         // the page's bytes, any content coding undone
  std::string contentType;  // the page's Content-Type, as sent
  std::wstring next;        // where a redirect leads
};

// What the reader's final `answer` makes of a hop to `url` after
// `followed` redirects: the page, the next address (when FetchPolicy lets
// the redirect be followed), or a failure.
HopResult HopResultOf(ResponseReader& reader, ResponseReader::Answer answer,
                      const std::wstring& url, int followed);

}  // namespace tamrel::win_host
