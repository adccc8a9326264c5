// How one hop of the Windows fetch ended: with the page, with the address
// of the next hop, or failed. Each hop returns one; page_fetch.cpp runs
// the hops.
#pragma once

#include <string>
#include <utility>

namespace tamrel::win_host {

struct HopResult {
  enum class End { Page, Redirect, Failed };

  static HopResult Failure() { return {}; }
  static HopResult WithPage(std::string body, std::string contentType) {
    return {End::Page, std::move(body), std::move(contentType), {}};
  }
  static HopResult RedirectTo(std::wstring next) { return {End::Redirect, {}, {}, std::move(next)}; }

  End end = End::Failed;
  std::string body;         // the page's bytes, any content coding undone
  std::string contentType;  // the page's Content-Type, as sent
  std::wstring next;        // where a redirect leads
};

}  // namespace tamrel::win_host
