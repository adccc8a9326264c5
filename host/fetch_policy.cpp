/*
 * Stateless checks on statuses, addresses and declared lengths. MayFollow puts a redirect's target
 * through MayFetch, so a hop cannot lead where a first address would be refused.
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

bool FetchPolicy::MayFetch(std::string_view scheme, std::string_view host) {
  return IsWeb(scheme) && !host.empty();
}

bool FetchPolicy::MayFollow(int followed, std::string_view fromScheme, std::string_view toScheme,
                            std::string_view toHost) {
  // `followed` counts redirects already taken: with kMaxRedirects at 5, 0 to 4 pass and 5 is
  // refused.
  if (followed < 0 || followed >= kMaxRedirects) return false;
  if (!IsWeb(fromScheme) || !MayFetch(toScheme, toHost)) return false;
  return !(IsHttps(fromScheme) && !IsHttps(toScheme));
}

bool FetchPolicy::MayRead(std::uint64_t declaredLength, bool contentEncoded) {
  // Both bounds are inclusive: 1 MiB plain, 2 MiB encoded, where the unpacked size is still
  // unknown.
  return declaredLength <= (contentEncoded ? kWireBodyCap : kBodyCap);
}

}  // namespace tamrel
