// The exchange both platforms' fetches speak, from tables: the request's
// text, and the reader's answer to responses fed off a connection (whole,
// and a byte at a time) or handed over by a transport that frames the body
// itself (WinHTTP). A rule of the fetch changed in host/ shows here, on
// Linux and under Wine alike.
#include "host/http_exchange.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/fetch_policy.h"
#include "tests/support/compress.h"

namespace tamrel {

// gtest finds this printer by argument-dependent lookup on the enum's own namespace. That lookup
// passes over the unnamed namespace below, so moving the function there would bring back bare
// numbers in failure messages.
inline void PrintTo(ResponseReader::Answer answer, std::ostream* out) {
  // Indexed by the enumerator's value, so the names must stand in the order in which Answer
  // declares its enumerators. A new enumerator needs its name here too, or the lookup reads past
  // the end of the array.
  constexpr const char* kNames[] = {"NeedMore", "Page", "Redirect", "Failed"};
  *out << kNames[static_cast<int>(answer)];
}

namespace {

using Answer = ResponseReader::Answer;
using testing::Gzip;

// --- The request

constexpr std::string_view kFieldsAfterHost =
    "User-Agent: Tamrel/1.00\r\n"
    "Accept: */*\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Cache-Control: no-cache\r\n"
    "Pragma: no-cache\r\n";

// The whole text a request must have, byte for byte, so the order of the fields counts as well as
// their values. The line comes without its version, which is added here: "GET /p" becomes "GET /p
// HTTP/1.1". Whatever is passed as extra goes in just before Connection: close and must bring its
// own CR LF, as the proxy credentials do.
std::string Request(std::string_view line, std::string_view host, std::string_view extra = {}) {
  return std::string(line) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
         std::string(kFieldsAfterHost) + std::string(extra) + "Connection: close\r\n\r\n";
}

// Sets only where to connect and what to ask for; schemePort, toHttpProxy and extraFields keep
// PageGet's defaults. With those defaults port 80 is left out of Host and 8080 is written, as the
// first two rows show.
PageGet Get(std::string host, std::uint16_t port, std::string target) {
  PageGet get;
  get.host = std::move(host);
  get.port = port;
  get.target = std::move(target);
  return get;
}

PageGet WithSchemePort(PageGet get, std::uint16_t schemePort) {
  get.schemePort = schemePort;
  return get;
}

// Wraps Get for a request sent by way of an HTTP proxy: the request line then carries the full URL
// instead of the path alone, and the extra fields follow the usual ones.
PageGet ToProxy(PageGet get, std::string extra = {}) {
  get.toHttpProxy = true;
  get.extraFields = std::move(extra);
  return get;
}

// Besides the wording, the rows fix what is refused: an empty host or target, a target that does
// not begin with a slash, and blanks, control characters or bytes past ASCII. A line break matters
// most, since "/a\r\nX-Evil: 1" written as it stands would end the request line and add a field of
// its own.
TEST(HttpExchangeTest, RequestText) {
  const std::string credentials = "Proxy-Authorization: Basic dTpw\r\n";
  const struct {
    const char* label;
    PageGet get;
    // nullopt where no request may be made from the get at all.
    std::optional<std::string> text;
  } rows[] = {
      {"the page", Get("www.example.cn", 80, "/stime.asp"),
       Request("GET /stime.asp", "www.example.cn")},
      {"another port", Get("www.example.cn", 8080, "/stime.asp?a=1"),
       Request("GET /stime.asp?a=1", "www.example.cn:8080")},
      {"https on its own port", WithSchemePort(Get("www.example.cn", 443, "/"), 443),
       Request("GET /", "www.example.cn")},
      {"https on port 80", WithSchemePort(Get("www.example.cn", 80, "/"), 443),
       Request("GET /", "www.example.cn:80")},
      {"IPv4", Get("127.0.0.1", 8080, "/p"), Request("GET /p", "127.0.0.1:8080")},
      {"IPv6 bare", Get("::1", 8080, "/p"), Request("GET /p", "[::1]:8080")},
      {"IPv6 bracketed", Get("[::1]", 80, "/p"), Request("GET /p", "[::1]")},
      {"through a proxy", ToProxy(Get("www.example.cn", 8080, "/stime.asp")),
       Request("GET http://www.example.cn:8080/stime.asp", "www.example.cn:8080")},
      {"through a proxy, with credentials", ToProxy(Get("[::1]", 80, "/"), credentials),
       Request("GET http://[::1]/", "[::1]", credentials)},
      {"no host", Get("", 80, "/"), std::nullopt},
      {"no target", Get("www.example.cn", 80, ""), std::nullopt},
      {"target not from the root", Get("www.example.cn", 80, "stime.asp"), std::nullopt},
      {"a blank in the target", Get("www.example.cn", 80, "/a b"), std::nullopt},
      {"a line break in the target", Get("www.example.cn", 80, "/a\r\nX-Evil: 1"), std::nullopt},
      {"a line break in the host", Get("a\r\nX-Evil: 1", 80, "/"), std::nullopt},
      {"UTF-8 in the target", Get("www.example.cn", 80, "/\xE6\x97\xB6"), std::nullopt},
      {"UTF-8 in the host", Get("\xE6\x97\xB6.cn", 80, "/"), std::nullopt},
      {"DEL in the target", Get("www.example.cn", 80, "/\x7F"), std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(RequestText(row.get), row.text) << row.label;
}

// --- The response, off a connection

struct Row {
  const char* label;
  std::string bytes;
  bool closeAfter;  // the server ends the connection after the bytes
  // What the reader says once all the bytes, and the close if there is one, have gone in. NeedMore
  // is a result like the others here: the reader is still waiting.
  Answer answer;
  std::string body = {};      // for a Page
  std::string location = {};  // for a Redirect
};

// What a reading came to. Body is filled only for a Page and location only for a Redirect;
// otherwise they stay empty, which is also what a row expects when it leaves them out.
struct Outcome {
  Answer answer;
  std::string body;
  std::string location;
};

// Plays one row into a fresh reader, pieceSize bytes at a time, and stops feeding at the first
// answer other than NeedMore. The size must be above zero or the loop would not advance; substr
// shortens the last piece. A row without bytes feeds nothing, so its answer comes from the close
// alone.
Outcome Read(const Row& row, std::size_t pieceSize) {
  ResponseReader reader;
  Answer answer = Answer::NeedMore;
  for (std::size_t at = 0; at < row.bytes.size() && answer == Answer::NeedMore; at += pieceSize)
    answer = reader.Feed(std::string_view(row.bytes).substr(at, pieceSize));
  // Called even if the reader has answered already, as for the 500 row, which relies on a given
  // answer surviving the close. For a body with neither length nor chunks, this call is what turns
  // NeedMore into Page.
  if (row.closeAfter) answer = reader.Close();
  return {answer, answer == Answer::Page ? reader.TakeBody() : "",
          answer == Answer::Redirect ? reader.Location() : ""};
}

// Names for Row::closeAfter. A row marked kOpen that expects a Page shows that the reader finds
// the body's end by itself, without waiting for the server to hang up.
constexpr bool kClose = true;
constexpr bool kOpen = false;

// Takes the status and any fields with CR LF between them but none at the end. The two added here
// end the last line and then the head, so Head("204 No Content") is a complete response.
std::string Head(std::string_view statusAndFields) {
  return "HTTP/1.1 " + std::string(statusAndFields) + "\r\n\r\n";
}

// A field without its CR LF, so it goes last in what is passed to Head.
std::string Length(std::size_t bytes) { return "Content-Length: " + std::to_string(bytes); }

// One repeated letter, so it packs very small. The next two sit on either side of the body cap:
// kFull is the longest body still accepted, kOver is one byte too long.
const std::string kText(1000, 'x');
const std::string kFull(FetchPolicy::kBodyCap, 'x');
const std::string kOver(FetchPolicy::kBodyCap + 1, 'x');

std::vector<Row> ConnectionRows() {
  // The cut-short row keeps the first 10 bytes of this, the length of gzip's fixed header, so the
  // stream breaks off before its data is complete.
  const std::string gzipped = Gzip(kText);
  const std::string gzippedFull = Gzip(kFull);
  // Packed, this is far below the cap and only its unpacked size goes over, by one byte. The row
  // therefore fails only if the reader counts what comes out of the decoder.
  const std::string gzippedOver = Gzip(kOver);
  return {
      // Status classes
      {"200", Head("200 OK\r\nContent-Length: 2") + "ab", kOpen, Answer::Page, "ab"},
      {"204", Head("204 No Content"), kOpen, Answer::Page},
      {"206", Head("206 Partial\r\nContent-Length: 1") + "a", kOpen, Answer::Page, "a"},
      {"interim 100 first",
       "HTTP/1.1 100 Continue\r\n\r\n" + Head("200 OK\r\nContent-Length: 1") + "a", kOpen,
       Answer::Page, "a"},
      {"301",
       Head("301 Moved\r\nLocation: http://b.example/"),
       kOpen,
       Answer::Redirect,
       {},
       "http://b.example/"},
      {"302, relative", Head("302 Found\r\nLocation: /next"), kOpen, Answer::Redirect, {}, "/next"},
      {"303", Head("303 See Other\r\nLocation: /n"), kOpen, Answer::Redirect, {}, "/n"},
      {"307", Head("307 Temporary\r\nLocation: /n"), kOpen, Answer::Redirect, {}, "/n"},
      {"308", Head("308 Permanent\r\nLocation: /n"), kOpen, Answer::Redirect, {}, "/n"},
      {"redirect on its head, body never sent",
       Head("302 Found\r\nLocation: /n\r\nContent-Length: 100"),
       kOpen,
       Answer::Redirect,
       {},
       "/n"},
      {"redirect without Location", Head("302 Found\r\nContent-Length: 0"), kOpen, Answer::Failed},
      {"redirect with an empty Location", Head("302 Found\r\nLocation: "), kOpen, Answer::Failed},
      {"300", Head("300 Choices\r\nLocation: /n"), kOpen, Answer::Failed},
      {"304", Head("304 Not Modified"), kOpen, Answer::Failed},
      {"404 with a page", Head("404 Not Found\r\nContent-Length: 2") + "ab", kOpen, Answer::Failed},
      {"500", Head("500 Error"), kClose, Answer::Failed},
      // Framing
      {"body to the close", Head("200 OK") + "abc", kClose, Answer::Page, "abc"},
      {"body to the close, still open", Head("200 OK") + "abc", kOpen, Answer::NeedMore},
      {"chunked", Head("200 OK\r\nTransfer-Encoding: chunked") + "2\r\nab\r\n0\r\n\r\n", kOpen,
       Answer::Page, "ab"},
      {"cut short of its length", Head("200 OK\r\nContent-Length: 5") + "ab", kClose,
       Answer::Failed},
      {"bytes after the body are not read", Head("200 OK\r\nContent-Length: 2") + "abHTTP", kOpen,
       Answer::Page, "ab"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n", kOpen, Answer::Failed},
      {"HTTP/2", "HTTP/2 200\r\n\r\n", kOpen, Answer::Failed},
      {"closed before the head", "HTTP/1.1 200 OK\r\n", kClose, Answer::Failed},
      {"closed before anything", "", kClose, Answer::Failed},
      // The declared length, read from the head before any of the body
      {"declared: the cap", Head("200 OK\r\n" + Length(FetchPolicy::kBodyCap)), kOpen,
       Answer::NeedMore},
      {"declared: past the cap", Head("200 OK\r\n" + Length(FetchPolicy::kBodyCap + 1)), kOpen,
       Answer::Failed},
      {"declared, gzip: the wire cap",
       Head("200 OK\r\nContent-Encoding: gzip\r\n" + Length(FetchPolicy::kWireBodyCap)), kOpen,
       Answer::NeedMore},
      {"declared, gzip: past the wire cap",
       Head("200 OK\r\nContent-Encoding: gzip\r\n" + Length(FetchPolicy::kWireBodyCap + 1)), kOpen,
       Answer::Failed},
      {"declared twice, differently", Head("200 OK\r\nContent-Length: 2\r\nContent-Length: 3"),
       kOpen, Answer::Failed},
      {"declared, not a number", Head("200 OK\r\nContent-Length: 2a"), kOpen, Answer::Failed},
      // Content codings
      {"gzip", Head("200 OK\r\nContent-Encoding: gzip\r\n" + Length(gzipped.size())) + gzipped,
       kOpen, Answer::Page, kText},
      {"gzip, cut short", Head("200 OK\r\nContent-Encoding: gzip") + gzipped.substr(0, 10), kClose,
       Answer::Failed},
      {"identity named", Head("200 OK\r\nContent-Encoding: identity\r\nContent-Length: 1") + "a",
       kOpen, Answer::Page, "a"},
      {"a coding not asked for", Head("200 OK\r\nContent-Encoding: br\r\nContent-Length: 1") + "a",
       kOpen, Answer::Failed},
      {"two codings stacked", Head("200 OK\r\nContent-Encoding: gzip, gzip"), kOpen,
       Answer::Failed},
      // The cap on the body as text
      {"the cap, plain", Head("200 OK") + kFull, kClose, Answer::Page, kFull},
      {"past the cap, plain", Head("200 OK") + kOver, kClose, Answer::Failed},
      {"the cap, unpacked", Head("200 OK\r\nContent-Encoding: gzip") + gzippedFull, kClose,
       Answer::Page, kFull},
      {"past the cap, unpacked", Head("200 OK\r\nContent-Encoding: gzip") + gzippedOver, kClose,
       Answer::Failed},
  };
}

// Reads each row twice, since where a connection happens to split the bytes must not change the
// answer: a split may fall inside a status line, a CR LF, a chunk size or a gzip header.
TEST(HttpExchangeTest, ReaderAnswersOffAConnection) {
  for (const Row& row : ConnectionRows()) {
    // One more than the row's size, so that everything goes in with a single Feed and the row
    // without bytes still gets a piece size above zero.
    const Outcome whole = Read(row, row.bytes.size() + 1);
    EXPECT_EQ(whole.answer, row.answer) << row.label;
    EXPECT_EQ(whole.body, row.body) << row.label;
    EXPECT_EQ(whole.location, row.location) << row.label;
    // A byte at a time where the row is small enough to be quick.
    const Outcome bytewise = Read(row, row.bytes.size() > 4096 ? 1000 : 1);
    EXPECT_EQ(bytewise.answer, row.answer) << row.label << ", piece by piece";
    EXPECT_EQ(bytewise.body, row.body) << row.label << ", piece by piece";
  }
}

// Once given, an answer stands: neither a complete second response nor the close may replace it,
// and the Location stays readable afterwards. Read depends on this when it closes a reader that
// has already answered.
TEST(HttpExchangeTest, ReaderKeepsItsAnswer) {
  ResponseReader reader;
  EXPECT_EQ(reader.Feed(Head("302 Found\r\nLocation: /n")), Answer::Redirect);
  EXPECT_EQ(reader.Feed("HTTP/1.1 200 OK\r\n\r\n"), Answer::Redirect);
  EXPECT_EQ(reader.Close(), Answer::Redirect);
  EXPECT_EQ(reader.Location(), "/n");
}

// --- The response, its body framed by the transport (WinHTTP): the same
// reader, the body running to the end of what is fed

struct FramedRow {
  const char* label;
  std::string head;
  std::vector<std::string> body;  // as the transport hands it over, transfer coding undone
  // The answer after the last piece, with the end of the list standing for the end of the body.
  Answer answer;
  std::string text = {};  // the page, or the Location
};

// Feeds the head in one piece, then the body pieces, to a reader told that chunking is already
// undone. Running out of pieces counts as the end of the body, so Close is called whenever the
// reader still wants more: it makes a Page of a body without a length and a failure of one that
// falls short.
Outcome ReadFramed(const FramedRow& row) {
  ResponseReader reader(BodyFraming::Dechunked);
  Answer answer = reader.Feed(row.head);
  // Stops at the first answer, so later pieces are not fed. With a declared length of 3 and pieces
  // "ab" and "cd", the first leaves NeedMore, the second completes "abc", and the "d" is dropped.
  for (std::size_t i = 0; i < row.body.size() && answer == Answer::NeedMore; ++i)
    answer = reader.Feed(row.body[i]);
  if (answer == Answer::NeedMore) answer = reader.Close();
  return {answer, answer == Answer::Page ? reader.TakeBody() : "",
          answer == Answer::Redirect ? reader.Location() : ""};
}

// The chunked row is the one that sets this framing apart: the head still says Transfer-Encoding:
// chunked while the body arrives plain, so the reader must not look for chunk sizes in "ab". The
// other rules, on caps, codings, lengths and statuses, hold as they do off a connection.
TEST(HttpExchangeTest, ReaderAnswersForATransportThatFramesTheBody) {
  // The rows split this after 7 bytes, inside gzip's ten-byte header, so the decoder has to carry
  // an unfinished header from one piece to the next.
  const std::string gzipped = Gzip(kText);
  const FramedRow rows[] = {
      {"declared length", Head("200 OK\r\nContent-Length: 3"), {"ab", "c"}, Answer::Page, "abc"},
      {"no length", Head("200 OK"), {"abc"}, Answer::Page, "abc"},
      {"chunked, undone by the transport",
       Head("200 OK\r\nTransfer-Encoding: chunked"),
       {"ab", "c"},
       Answer::Page,
       "abc"},
      {"no body", Head("204 No Content"), {}, Answer::Page},
      {"short of its length", Head("200 OK\r\nContent-Length: 3"), {"ab"}, Answer::Failed},
      // As off a connection: what comes after the declared length is not the page's.
      {"past its length", Head("200 OK\r\nContent-Length: 3"), {"ab", "cd"}, Answer::Page, "abc"},
      {"declared past the cap",
       Head("200 OK\r\n" + Length(FetchPolicy::kBodyCap + 1)),
       {},
       Answer::Failed},
      {"declared, not a number", Head("200 OK\r\nContent-Length: three"), {"abc"}, Answer::Failed},
      {"chunked and a length",
       Head("200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3"),
       {"abc"},
       Answer::Failed},
      {"gzip",
       Head("200 OK\r\nContent-Encoding: gzip\r\n" + Length(gzipped.size())),
       {gzipped.substr(0, 7), gzipped.substr(7)},
       Answer::Page,
       kText},
      {"gzip, cut short",
       Head("200 OK\r\nContent-Encoding: gzip"),
       {gzipped.substr(0, 7)},
       Answer::Failed},
      {"a coding not asked for", Head("200 OK\r\nContent-Encoding: br"), {"a"}, Answer::Failed},
      {"past the cap", Head("200 OK"), {kFull, "x"}, Answer::Failed},
      {"redirect",
       Head("301 Moved\r\nLocation: https://b.example/"),
       {},
       Answer::Redirect,
       "https://b.example/"},
      {"404", Head("404 Not Found\r\nContent-Length: 2"), {"ab"}, Answer::Failed},
      {"HTTP/2", "HTTP/2 200\r\n\r\n", {"a"}, Answer::Failed},
      {"a head without its end", "HTTP/1.1 200 OK\r\n", {"a"}, Answer::Failed},
      {"a head past the cap",
       Head("200 OK\r\nX-Big: " + std::string(FetchPolicy::kHeadCap, 'a')),
       {"a"},
       Answer::Failed},
  };
  for (const FramedRow& row : rows) {
    const Outcome outcome = ReadFramed(row);
    EXPECT_EQ(outcome.answer, row.answer) << row.label;
    // A row's text is the Location for a Redirect and the body for the rest. After a failure the
    // body is empty, which matches the text such rows leave out.
    EXPECT_EQ(outcome.answer == Answer::Redirect ? outcome.location : outcome.body, row.text)
        << row.label;
  }
}

}  // namespace
}  // namespace tamrel
