// What the time page's fetch accepts, the same on every platform: its
// bounds, which statuses give the page, and where a redirect may lead.
// Each platform speaks HTTP and resolves addresses with its own API, then
// asks these. Standard C++ only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tamrel {

struct FetchPolicy {
  // One bound for the whole request: connecting, every redirect, the body.
  static constexpr std::chrono::milliseconds kTimeout{60'000};
  static constexpr int kMaxRedirects = 5;
  // The body as text is read from at most this many bytes, after gzip.
  static constexpr std::size_t kBodyCap = std::size_t{1} << 20;
  // A compressed body may be larger than what it unpacks to only by the
  // compressor's overhead: past twice the cap, it can never fit.
  static constexpr std::size_t kWireBodyCap = 2 * kBodyCap;
  // Status line and header fields, all together.
  static constexpr std::size_t kHeadCap = std::size_t{64} << 10;

  enum class Answer { Page, Redirect, Failure };

  // 2xx gives the page; 301, 302, 303, 307 and 308 lead on; all else fails.
  static Answer ForStatus(int status);

  // Whether an address of scheme `scheme` on host `host`, as the
  // platform's URL parser read it, is one to fetch: http or https, and a
  // host named.
  static bool MayFetch(std::string_view scheme, std::string_view host);

  // Whether a redirect may be followed when `followed` redirects have been
  // already: from an address of scheme `fromScheme` to one of `toScheme`
  // on host `toHost`, as the platform's URL parser resolved the Location.
  // Only http and https, a host named, never from https down to http, and
  // at most kMaxRedirects in all.
  static bool MayFollow(int followed, std::string_view fromScheme, std::string_view toScheme,
                        std::string_view toHost);

  // Whether a body whose head declares `length` bytes is worth reading:
  // refused before any of it is read when it could never fit.
  static bool MayRead(std::uint64_t declaredLength, bool contentEncoded);

  // Whether `decodedBytes` of text are still within the cap.
  static bool BodyFits(std::size_t decodedBytes) { return decodedBytes <= kBodyCap; }
};

}  // namespace tamrel
