// Reads one HTTP/1.x response as it arrives: the status line, the header
// fields and the body's framing (Content-Length, chunked, or up to the end
// of the connection), each within fixed bounds, so no server can make it
// hold more than those bounds or wait for an end that never comes.
// Pure standard C++: no sockets, no Qt, so a table test can drive it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/fetch_policy.h"

namespace tamrel {

// The defaults are the page fetch's bounds.
struct ResponseLimits {
  std::size_t maxHeadBytes = FetchPolicy::kHeadCap;  // all heads together, interim ones included
  std::size_t maxFields = 100;                       // in any one head
  std::size_t maxInterimHeads = 8;                   // 1xx answers skipped before the real one
  std::size_t maxChunkLineBytes = 1024;              // a chunk-size line with its extensions
  std::size_t maxTrailerBytes = 16 * 1024;
  // After de-chunking, before content decoding.
  std::size_t maxBodyBytes = FetchPolicy::kWireBodyCap;
};

// How a response's body reaches the parser: as the server sent it, or
// with its transfer coding already undone by a transport that frames the
// body itself (WinHTTP), so that it runs to the end of what is fed.
enum class BodyFraming { AsSent, Dechunked };

// The final (non-1xx) head.
struct ResponseHead {
  int status = 0;
  // In order of arrival; names lower-cased, values without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of the first field called `name` (lower case), if any.
  std::optional<std::string_view> Field(std::string_view name) const;
  // The values of every field called `name`, joined with ", " (the way a
  // list-valued field may be split over several lines); empty if none.
  std::string JoinedField(std::string_view name) const;
  // Content-Length as a number: one or more copies of the same decimal
  // number (repeated fields, or a comma list); nullopt when absent or
  // anything else.
  std::optional<std::size_t> ContentLength() const;
};

class HttpResponseParser {
 public:
  enum class Progress {
    NeedMore,  // feed more bytes, or report the end of the connection
    Complete,  // the whole response is in; later bytes are ignored
    Failed,    // malformed, over a bound, or cut short; stays failed
  };

  explicit HttpResponseParser(ResponseLimits limits = {}, BodyFraming framing = BodyFraming::AsSent)
      : limits_(limits), framing_(framing) {}

  // Takes the next bytes from the connection.
  Progress Feed(std::string_view bytes);
  // The connection has ended: complete when the body runs to the close,
  // failed when anything was still owed.
  Progress Close();

  Progress State() const { return progress_; }
  // The final head, once it is in (also when a later bound failed the
  // response, so a caller could still see the status).
  const std::optional<ResponseHead>& Head() const { return head_; }
  // The body bytes framed so far, taken out of the parser: what is taken
  // stays counted against maxBodyBytes.
  std::string TakeBody();

 private:
  enum class Stage {
    StatusLine,
    Fields,
    SizedBody,
    ChunkSize,
    ChunkData,
    ChunkEnd,
    Trailers,
    BodyToClose,
    Done
  };

  bool Step();  // parses what it can of pending_; false when it needs more
  bool Fail();
  bool Complete();
  // A whole line from pending_ (without its CR LF or LF), counted into
  // `used`; nullopt while incomplete, or, setting `overflowed`, once the
  // line would take `used` past `limit`.
  std::optional<std::string_view> TakeLine(std::size_t& used, std::size_t limit, bool& overflowed);
  bool StartsLikeAStatusLine() const;
  bool StepHeadLine();
  bool StepChunkLine();
  bool OnStatusLine(std::string_view line);
  bool OnFieldLine(std::string_view line);
  bool OnHeadEnd();
  bool ChooseFraming(const ResponseHead& head);
  bool OnChunkSizeLine(std::string_view line);
  bool TakeBodyBytes(std::size_t wanted);

  ResponseLimits limits_;
  BodyFraming framing_;
  Progress progress_ = Progress::NeedMore;
  Stage stage_ = Stage::StatusLine;
  std::string pending_;       // received, not yet parsed
  std::size_t consumed_ = 0;  // of pending_, dropped at the end of each Feed
  std::size_t headBytes_ = 0;
  std::size_t trailerBytes_ = 0;
  std::size_t interimHeads_ = 0;
  ResponseHead building_;
  std::optional<ResponseHead> head_;
  std::size_t remaining_ = 0;  // of a sized body or of the current chunk
  std::size_t bodyBytes_ = 0;
  std::string body_;
};

}  // namespace tamrel
