// The time page's fetch, the same on every platform: hop after hop until
// one gives the page, each redirect checked by FetchPolicy, every hop
// bounded by one deadline, every response read by ResponseReader and the
// page decoded by DecodePageBody. A platform supplies only a transport,
// which parses and resolves addresses by its own URL rules, connects a hop
// and moves its bytes. Standard C++ only, so a fake transport tests it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/fetch_policy.h"
#include "host/http_response_parser.h"

namespace tamrel {

using FetchDeadline = std::chrono::steady_clock::time_point;

// What the fetch's rules read of an address.
struct WebAddress {
  std::string scheme;  // as written; FetchPolicy compares it without regard to case
  std::string host;    // empty when the address names none
};

// One hop's response as it comes off the transport, the request already
// sent. Owns the hop's connection: destroying it closes everything.
class HopStream {
 public:
  HopStream() = default;
  HopStream(const HopStream&) = delete;
  HopStream& operator=(const HopStream&) = delete;
  virtual ~HopStream() = default;

  // The next bytes into `buffer`: their count (at least 1), 0 at the end
  // of the response, nullopt on failure, at the deadline, or when the
  // program is leaving. Keeps the window alive while it waits.
  virtual std::optional<std::size_t> Read(char* buffer, std::size_t size) = 0;

  // How the body comes: as sent, or with its transfer coding undone by a
  // transport that frames it itself (then it runs to the stream's end).
  virtual BodyFraming Framing() const { return BodyFraming::AsSent; }
};

class FetchTransport {
 public:
  FetchTransport() = default;
  FetchTransport(const FetchTransport&) = delete;
  FetchTransport& operator=(const FetchTransport&) = delete;
  virtual ~FetchTransport() = default;

  // `url`'s scheme and host by the platform's URL rules; nullopt when it
  // is no address at all.
  virtual std::optional<WebAddress> Parse(std::string_view url) = 0;
  // A redirect's `location` resolved against `base`; nullopt when it
  // does not resolve.
  virtual std::optional<std::string> Resolve(std::string_view base, std::string_view location) = 0;
  // Connects a hop to `url` (directly or through the system's proxy),
  // sends its GET, and hands over the response; null when that fails or
  // `deadline` passes. Keeps the window alive while it waits.
  virtual std::unique_ptr<HopStream> Open(std::string_view url, FetchDeadline deadline) = 0;
};

// GET `url` (http or https) over `transport` and return the page as text,
// or nullopt on any failure: an address FetchPolicy does not fetch, a hop
// that cannot be opened or breaks off, a response ResponseReader fails (a
// status other than the page's, a head or body past FetchPolicy's caps, a
// body cut short), a redirect FetchPolicy::MayFollow refuses, or `timeout`
// passing. `timeout` bounds the whole fetch, every hop in it.
std::optional<std::u16string> FetchPage(FetchTransport& transport, std::string_view url,
                                        std::chrono::milliseconds timeout = FetchPolicy::kTimeout);

}  // namespace tamrel
