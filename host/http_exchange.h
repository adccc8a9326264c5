// The time page's HTTP exchange, the same on every platform: the text of
// the request, and a reader that takes the response as it arrives and
// answers what the fetch does next. Each platform only moves the bytes
// (its own sockets, or WinHTTP) and resolves a redirect's address with
// its own URL rules. Standard C++ only, so one table test covers both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/content_decoder.h"
#include "host/http_response_parser.h"

namespace tamrel {

inline constexpr std::string_view kUserAgent = "Tamrel/1.00";

// The fields every request carries beside Host, User-Agent and Connection,
// each line ending in CR LF: Accept-Encoding names exactly the codings
// ContentDecoder undoes, and every cache on the way is asked for a fresh
// answer.
inline constexpr std::string_view kRequestFields =
    "Accept: */*\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Cache-Control: no-cache\r\n"
    "Pragma: no-cache\r\n";

// One GET of the page.
struct PageGet {
  std::string host;  // as the URL names it; an IPv6 address with or without brackets
  std::uint16_t port = 80;
  std::uint16_t schemePort = 80;  // the scheme's own, left out of Host
  std::string target;             // path and query, already escaped
  bool toHttpProxy = false;       // then in absolute form
  std::string extraFields;        // e.g. Proxy-Authorization, CR LF after each
};

// What may stand in the request line or the Host field as it is:
// printable ASCII without blanks, and something at all.
bool IsSafeOnTheWire(std::string_view text);

// The Host field's value: the host (an IPv6 address in brackets), and the
// port when it is not the scheme's own.
std::string HostField(const PageGet& get);

// The whole request (Connection: close, nothing after the head); nullopt
// when its host or target would not go on the wire as they are.
std::optional<std::string> RequestText(const PageGet& get);

// Takes one response, as it comes off a connection or as a transport that
// frames the body itself hands it over (BodyFraming), through a parser bounded by
// FetchPolicy's caps (ResponseLimits' defaults) and the content decoder,
// and answers as soon as it can tell:
// - Page: a 2xx status whose body came whole, within FetchPolicy::kBodyCap
//   once decoded; refused on the head alone when its coding is not one we
//   take or its declared length could never fit;
// - Redirect: a status FetchPolicy takes as one, with a Location;
// - Failed: anything else, at the first byte that shows it;
// - NeedMore: feed it more.
// Once it has answered anything but NeedMore, it keeps that answer.
class ResponseReader {
 public:
  enum class Answer { NeedMore, Page, Redirect, Failed };

  explicit ResponseReader(BodyFraming framing = BodyFraming::AsSent) : parser_({}, framing) {}

  // The response's bytes as they come, then its end.
  Answer Feed(std::string_view bytes);
  Answer Close();
  // The answer so far.
  Answer State() const { return answer_; }

  // After Page: the body, its content coding undone, and its Content-Type
  // as sent (empty if none).
  std::string TakeBody() { return std::move(body_); }
  const std::string& ContentType() const { return contentType_; }
  // After Redirect: the Location field as sent.
  const std::string& Location() const { return location_; }

 private:
  Answer OnProgress(HttpResponseParser::Progress progress);
  Answer OnHead(const ResponseHead& head);
  Answer End(Answer answer);

  HttpResponseParser parser_;
  Answer answer_ = Answer::NeedMore;
  std::optional<ContentDecoder> decoder_;  // set once the head says it is the page
  std::string body_;
  std::string contentType_;
  std::string location_;
};

}  // namespace tamrel
