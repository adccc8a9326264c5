#include "host/fetch_loop.h"

#include <utility>

#include "host/http_exchange.h"
#include "host/page_decode.h"

namespace tamrel {
namespace {

// The most taken from a hop at once: each read goes back through the
// transport's wait, where the window takes its events.
constexpr std::size_t kReadChunk = 64 * 1024;

// Moves the hop's bytes to the reader until it answers.
ResponseReader::Answer ReadHop(HopStream& stream, ResponseReader& reader) {
  std::string buffer(kReadChunk, '\0');
  for (;;) {
    const std::optional<std::size_t> got = stream.Read(buffer.data(), buffer.size());
    if (!got) return ResponseReader::Answer::Failed;
    const ResponseReader::Answer answer =
        *got == 0 ? reader.Close() : reader.Feed({buffer.data(), *got});
    if (answer != ResponseReader::Answer::NeedMore) return answer;
  }
}

// Where a redirect from `from` to `location` leads, when FetchPolicy lets
// it be followed after `followed` others.
std::optional<std::string> NextHop(FetchTransport& transport, const std::string& from,
                                   const std::string& location, int followed) {
  const std::optional<WebAddress> fromAddress = transport.Parse(from);
  std::optional<std::string> target = transport.Resolve(from, location);
  if (!fromAddress || !target) return std::nullopt;
  const std::optional<WebAddress> toAddress = transport.Parse(*target);
  if (!toAddress ||
      !FetchPolicy::MayFollow(followed, fromAddress->scheme, toAddress->scheme, toAddress->host))
    return std::nullopt;
  return target;
}

}  // namespace

std::optional<std::u16string> FetchPage(FetchTransport& transport, std::string_view url,
                                        std::chrono::milliseconds timeout) {
  const FetchDeadline deadline = std::chrono::steady_clock::now() + timeout;
  std::string current(url);
  const std::optional<WebAddress> first = transport.Parse(current);
  if (!first || !FetchPolicy::MayFetch(first->scheme, first->host)) return std::nullopt;
  for (int followed = 0;; ++followed) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::optional<ResponseReader> reader;
    {
      const std::unique_ptr<HopStream> stream = transport.Open(current, deadline);
      if (!stream) return std::nullopt;
      reader.emplace(stream->Framing());
      if (ReadHop(*stream, *reader) == ResponseReader::Answer::Page)
        return DecodePageBody(reader->TakeBody(), reader->ContentType());
    }  // the hop is closed before the next one opens
    if (reader->State() != ResponseReader::Answer::Redirect) return std::nullopt;
    std::optional<std::string> next = NextHop(transport, current, reader->Location(), followed);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
}

}  // namespace tamrel
