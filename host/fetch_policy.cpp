/*
 * Judges a response at each stage of a fetch, keeping no state between calls. The status picks
 * page, redirect or failure; a redirect is then checked by count, scheme and host, and a body by
 * its declared length. MayReadDeclared parses that length and leaves the verdict to MayRead.
 */
#include "host/fetch_policy.h"

#include "host/ascii.h"

namespace tamrel {
namespace {

bool IsHttps(std::string_view scheme) { return EqualsIgnoringCase(scheme, "https"); }
bool IsWeb(std::string_view scheme) {
  return IsHttps(scheme) || EqualsIgnoringCase(scheme, "http");
}

}  // namespace

FetchPolicy::Answer FetchPolicy::ForStatus(int status) {
  if (status >= 200 && status <= 299) return Answer::Page;
  switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return Answer::Redirect;
    default:
      return Answer::Failure;
  }
}

bool FetchPolicy::MayFollow(int followed, std::string_view fromScheme, std::string_view toScheme,
                            std::string_view toHost) {
  // With a limit of 5, counts 0 to 4 pass: the fifth redirect is followed, a sixth refused.
  if (followed < 0 || followed >= kMaxRedirects) return false;
  if (!IsWeb(fromScheme) || !IsWeb(toScheme) || toHost.empty()) return false;
  return !(IsHttps(fromScheme) && !IsHttps(toScheme));
}

bool FetchPolicy::MayRead(std::uint64_t declaredLength, bool contentEncoded) {
  return declaredLength <= (contentEncoded ? kWireBodyCap : kBodyCap);
}

bool FetchPolicy::MayReadDeclared(std::optional<std::string_view> contentLength,
                                  bool contentEncoded) {
  if (!contentLength) return true;
  std::uint64_t length = 0;
  for (const char c : *contentLength) {
    if (c < '0' || c > '9') continue;
    // Stopping early still ends in refusal, since MayRead compares against this cap or the smaller
    // one.
    if (length > kWireBodyCap) break;  // already too long; no overflow
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return MayRead(length, contentEncoded);
}

}  // namespace tamrel
