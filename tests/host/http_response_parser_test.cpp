// The response parser from a table of raw responses, each fed whole and
// again a byte at a time (the two must agree), then its bounds one by one.
#include "host/http_response_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace tamrel {
namespace {

using namespace std::string_view_literals;
using Progress = HttpResponseParser::Progress;

struct Row {
  const char* label;
  // Made from a plain literal, a view ends at the first NUL. The row with a NUL in a value
  // therefore uses the sv suffix, which keeps the bytes after it.
  std::string_view bytes;
  bool closeAfter;  // the server ends the connection after the bytes
  // Read together with the status, this tells how far parsing got: Failed with 0 means that no
  // final head was accepted, Failed with 200 that the head was fine and the framing or the body
  // was not.
  Progress expected;
  int status = 0;  // of the final head, 0 when none is expected
  std::string_view body = {};
};

// A row is named by its label, in test names and in failures alike.
void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

// What one run over a row produced, with the body joined from every TakeBody call.
struct Outcome {
  Progress progress;
  int status;
  std::string body;
};

// Feeds the row in pieces and drains the body after each one, as a caller reading off a connection
// would. It goes on feeding after Complete or Failed, so the rows also check that a finished
// parser stays as it is.
Outcome Parse(const Row& row, std::size_t pieceSize) {
  HttpResponseParser parser;
  std::string body;
  Progress progress = Progress::NeedMore;
  // For "abcd" with a length of 2, a byte at a time, the parser is Complete at "b" and is still
  // given "c" and "d"; neither may reach the body or change the progress.
  for (std::size_t at = 0; at < row.bytes.size(); at += pieceSize) {
    progress = parser.Feed(row.bytes.substr(at, pieceSize));
    body += parser.TakeBody();
  }
  // With no bytes at all the loop is skipped, and this call alone has to report the failure.
  if (row.closeAfter) progress = parser.Close();
  // A last take, so that body bytes still held after the close are not missing from the
  // comparison.
  body += parser.TakeBody();
  // The head is optional: it is empty until a final one has been read, and interim heads do not
  // count, so a 101 that fails reports 0.
  return {progress, parser.Head() ? parser.Head()->status : 0, body};
}

constexpr bool kClose = true;
constexpr bool kOpen = false;

// Some rows sit on an edge. The length 2097153 and the chunk size 200001 in hex are the same
// number, one past 2 MiB, and both fail before any body arrives. Chunk sizes are hex in either
// case: "A" takes ten bytes and "b" eleven, 21 in all. Eight interim answers pass and a ninth
// fails. A length beside chunked fails too, because the two could disagree about where the body
// ends.
const Row kRows[] = {
    // --- Status lines
    {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab", kOpen, Progress::Complete, 200,
     "ab"},
    {"1.0, body to the close", "HTTP/1.0 200 OK\r\n\r\nabc", kClose, Progress::Complete, 200,
     "abc"},
    {"body to the close, still open", "HTTP/1.1 200 OK\r\n\r\nabc", kOpen, Progress::NeedMore, 200,
     "abc"},
    {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", kOpen, Progress::Complete,
     200},
    {"empty reason phrase", "HTTP/1.1 200 \r\nContent-Length: 0\r\n\r\n", kOpen, Progress::Complete,
     200},
    {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 1\n\na", kOpen, Progress::Complete, 200,
     "a"},
    {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nextra", kOpen, Progress::Complete, 204},
    {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", kOpen,
     Progress::Complete, 304},
    {"error status framed too", "HTTP/1.1 500 Oops\r\nContent-Length: 1\r\n\r\nx", kOpen,
     Progress::Complete, 500, "x"},
    {"HTTP/2", "HTTP/2 200\r\n\r\n", kOpen, Progress::Failed},
    {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", kOpen, Progress::Failed},
    {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", kOpen, Progress::Failed},
    {"status 600", "HTTP/1.1 600 X\r\n\r\n", kOpen, Progress::Failed},
    {"status 099", "HTTP/1.1 099 X\r\n\r\n", kOpen, Progress::Failed},
    {"lower-case name", "http/1.1 200 OK\r\n\r\n", kOpen, Progress::Failed},
    {"tab after version", "HTTP/1.1\t200 OK\r\n\r\n", kOpen, Progress::Failed},
    {"HTTP/0.9: a page, no status line", "<html>2024</html>", kOpen, Progress::Failed},
    {"another protocol", "SSH-2.0-OpenSSH_9.2\r\n", kOpen, Progress::Failed},
    {"leading blank line", "\r\nHTTP/1.1 200 OK\r\n\r\n", kOpen, Progress::Failed},
    {"nothing, then close", "", kClose, Progress::Failed},
    {"half a status line, open", "HTTP/1.", kOpen, Progress::NeedMore},
    {"half a status line, then close", "HTTP/1.1 200", kClose, Progress::Failed},
    {"head cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n", kClose, Progress::Failed},

    // --- Header fields
    {"names in any case", "HTTP/1.1 200 OK\r\nCONTENT-length: 1\r\n\r\nab", kOpen,
     Progress::Complete, 200, "a"},
    {"blanks around value", "HTTP/1.1 200 OK\r\nContent-Length: \t 1 \r\n\r\na", kOpen,
     Progress::Complete, 200, "a"},
    {"obsolete folding", "HTTP/1.1 200 OK\r\nX-A: a\r\n b\r\n\r\n", kOpen, Progress::Failed},
    {"blank in name", "HTTP/1.1 200 OK\r\nX A: a\r\n\r\n", kOpen, Progress::Failed},
    {"blank before colon", "HTTP/1.1 200 OK\r\nX-A : a\r\n\r\n", kOpen, Progress::Failed},
    {"no colon", "HTTP/1.1 200 OK\r\nX-A\r\n\r\n", kOpen, Progress::Failed},
    {"empty name", "HTTP/1.1 200 OK\r\n: a\r\n\r\n", kOpen, Progress::Failed},
    {"NUL in value", "HTTP/1.1 200 OK\r\nX-A: a\0b\r\n\r\n"sv, kOpen, Progress::Failed},
    {"bare CR in value", "HTTP/1.1 200 OK\r\nX-A: a\rb\r\n\r\n", kOpen, Progress::Failed},
    {"high bytes in value", "HTTP/1.1 200 OK\r\nX-A: \xC4\xEA\r\nContent-Length: 0\r\n\r\n", kOpen,
     Progress::Complete, 200},

    // --- Interim answers
    {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na",
     kOpen, Progress::Complete, 200, "a"},
    {"103 with fields then 200",
     "HTTP/1.1 103 Early\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", kOpen,
     Progress::Complete, 200},
    {"101 switching protocols", "HTTP/1.1 101 Switching\r\nUpgrade: h2c\r\n\r\n", kOpen,
     Progress::Failed},
    {"eight interim answers",
     "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\n"
     "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\n"
     "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
     kOpen, Progress::Complete, 200},
    {"nine interim answers",
     "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\n"
     "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\n"
     "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
     kOpen, Progress::Failed},

    // --- Content-Length
    {"bytes past the length are not body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcd",
     kOpen, Progress::Complete, 200, "ab"},
    {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", kOpen, Progress::Complete, 200},
    {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
     kOpen, Progress::Complete, 200, "ab"},
    {"same length in a list", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nab", kOpen,
     Progress::Complete, 200, "ab"},
    {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
     kOpen, Progress::Failed, 200},
    {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: two\r\n\r\nab", kOpen,
     Progress::Failed, 200},
    {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nab", kOpen, Progress::Failed,
     200},
    {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: +1\r\n\r\nab", kOpen, Progress::Failed,
     200},
    {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\nab", kOpen, Progress::Failed, 200},
    {"length past size_t", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
     kOpen, Progress::Failed, 200},
    {"length past the body bound", "HTTP/1.1 200 OK\r\nContent-Length: 2097153\r\n\r\n", kOpen,
     Progress::Failed, 200},
    {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", kClose,
     Progress::Failed, 200},
    {"body shorter, line still open", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", kOpen,
     Progress::NeedMore, 200, "ab"},

    // --- Chunked
    {"chunks",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n!\r\n0\r\n\r\n",
     kOpen, Progress::Complete, 200, "hello!"},
    {"chunk extensions and hex case",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA;name=v\r\n0123456789\r\nb "
     "\r\nabcdefghijk\r\n0\r\n\r\n",
     kOpen, Progress::Complete, 200, "0123456789abcdefghijk"},
    {"trailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-Sum: 1\r\n\r\n", kOpen,
     Progress::Complete, 200, "a"},
    {"cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n",
     kClose, Progress::Failed, 200},
    {"cut in the trailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-Sum: 1\r\n", kClose,
     Progress::Failed, 200},
    {"data runs past its size",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", kOpen,
     Progress::Failed, 200},
    {"size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\ng\r\n", kOpen,
     Progress::Failed, 200},
    {"empty size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", kOpen,
     Progress::Failed, 200},
    {"sixteen hex digits",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", kOpen,
     Progress::Failed, 200},
    {"chunk past the body bound", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n200001\r\n",
     kOpen, Progress::Failed, 200},
    {"chunked with a length too",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: "
     "1\r\n\r\n1\r\na\r\n0\r\n\r\n",
     kOpen, Progress::Failed, 200},
    {"another transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
     kOpen, Progress::Failed, 200},
    {"identity transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\nab", kClose,
     Progress::Failed, 200},
};

// Needs no members: it binds the row type to the suite, and each test builds its parser afresh in
// Parse.
class ResponseTableTest : public ::testing::TestWithParam<Row> {};

// Both cuts are held to the same row, which is how they are shown to agree with each other.
TEST_P(ResponseTableTest, WholeAndByteByByteAgreeWithTheRow) {
  const Row& row = GetParam();
  // The first size covers the row in one Feed. For the empty row both sizes come to 1, which makes
  // no difference, as nothing is fed.
  for (const std::size_t piece : {row.bytes.size() + 1, std::size_t{1}}) {
    SCOPED_TRACE(piece == 1 ? "a byte at a time" : "all at once");
    const Outcome outcome = Parse(row, piece);
    EXPECT_EQ(outcome.progress, row.expected);
    EXPECT_EQ(outcome.status, row.status);
    // After a failure the body is left out, since how much was handed over before it depends on
    // the cut. When a chunk runs past its size, a byte-wise run may already have given out the
    // good "a".
    if (row.expected != Progress::Failed) {
      EXPECT_EQ(outcome.body, row.body);
    }
  }
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so "HTTP/2" becomes
// "HTTP_2". Names must also be unique, so two labels may not differ in punctuation alone.
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  // The cast below matters because isalnum is undefined for a negative char.
  for (const char c : std::string_view(info.param.label))
    name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Responses, ResponseTableTest, ::testing::ValuesIn(kRows), RowName);

// --- The bounds, each at its edge and one past it

std::string HeadOfSize(std::size_t size) {
  // A length of 0 lets the parser report Complete as soon as the head ends, so the result depends
  // on the head alone.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Pad: ";
  // The 4 is the closing "\r\n\r\n". The text so far is 43 bytes, so a size of 1000 takes 953
  // letters; a size below 47 would wrap the unsigned subtraction.
  head += std::string(size - head.size() - 4, 'x');
  return head + "\r\n\r\n";
}

// The bound covers the whole head, status line and closing empty line included: 1000 bytes pass
// and 1001 do not.
TEST(ResponseBoundsTest, HeadUpToItsBoundIsRead) {
  HttpResponseParser parser(ResponseLimits{.maxHeadBytes = 1000});
  EXPECT_EQ(parser.Feed(HeadOfSize(1000)), Progress::Complete);
  HttpResponseParser over(ResponseLimits{.maxHeadBytes = 1000});
  EXPECT_EQ(over.Feed(HeadOfSize(1001)), Progress::Failed);
}

TEST(ResponseBoundsTest, ALineThatNeverEndsFailsAsSoonAsItPassesTheBound) {
  HttpResponseParser parser(ResponseLimits{.maxHeadBytes = 1000});
  // These 24 bytes already count towards the bound, and the field they open is never ended.
  EXPECT_EQ(parser.Feed("HTTP/1.1 200 OK\r\nX-Pad: "), Progress::NeedMore);
  std::size_t fed = 0;
  // The second condition ends the loop if the parser keeps asking for more, so a broken bound
  // shows as a failed test and not as a hang.
  while (parser.State() == Progress::NeedMore && fed < 100'000) {
    parser.Feed(std::string(100, 'x'));
    fed += 100;
  }
  EXPECT_EQ(parser.State(), Progress::Failed);
  // After nine rounds the parser holds 924 bytes, after ten 1024, so it has to fail in the round
  // that brings fed to 1000.
  EXPECT_LE(fed, 1000u);
}

// Each interim head is 234 bytes, well under the bound, but four make 936 and five 1170. Five is
// also within the eight interim answers the table allows, so it is the sum that fails and not
// their number.
TEST(ResponseBoundsTest, InterimHeadsCountTowardsTheHeadBound) {
  std::string bytes;
  for (int i = 0; i < 5; ++i)
    bytes += "HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(200, 'x') + "\r\n\r\n";
  bytes += "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  HttpResponseParser parser(ResponseLimits{.maxHeadBytes = 1000});
  EXPECT_EQ(parser.Feed(bytes), Progress::Failed);
}

TEST(ResponseBoundsTest, FieldCountIsBounded) {
  auto withFields = [](int count) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    // Starts at 1 because the Content-Length line is a field too: a count of 100 gives 99 of these
    // and that one.
    for (int i = 1; i < count; ++i) head += "X-A: a\r\n";
    return head + "Content-Length: 0\r\n\r\n";
  };
  // These parsers run on the default limits, where the hundredth field is the last one accepted.
  EXPECT_EQ(HttpResponseParser().Feed(withFields(100)), Progress::Complete);
  EXPECT_EQ(HttpResponseParser().Feed(withFields(101)), Progress::Failed);
}

TEST(ResponseBoundsTest, BodyToTheCloseIsBounded) {
  const ResponseLimits limits{.maxBodyBytes = 10};
  HttpResponseParser parser(limits);
  // Exactly at the bound and still NeedMore: without a length, only the close can complete this
  // body.
  EXPECT_EQ(parser.Feed("HTTP/1.1 200 OK\r\n\r\n" + std::string(10, 'a')), Progress::NeedMore);
  EXPECT_EQ(parser.TakeBody().size(), 10u);  // taken bytes still count
  // The eleventh byte fails although the parser's buffer was just emptied, so draining does not
  // buy more room.
  EXPECT_EQ(parser.Feed("a"), Progress::Failed);
}

// The bound applies to the sum of the chunks: 5 and 5 reach 10 and pass.
TEST(ResponseBoundsTest, ChunkedBodyIsBoundedOverAllChunks) {
  const ResponseLimits limits{.maxBodyBytes = 10};
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  EXPECT_EQ(HttpResponseParser(limits).Feed(head + "5\r\naaaaa\r\n5\r\naaaaa\r\n0\r\n\r\n"),
            Progress::Complete);
  // 5 and 6 would make 11. The announced size is enough to fail, before any byte of the second
  // chunk has come.
  EXPECT_EQ(HttpResponseParser(limits).Feed(head + "5\r\naaaaa\r\n6\r\n"), Progress::Failed);
}

// Neither size lines nor trailers are body, so the body bound does not hold them and they have
// limits of their own.
TEST(ResponseBoundsTest, ChunkSizeLinesAndTrailersAreBounded) {
  const ResponseLimits limits{.maxChunkLineBytes = 20, .maxTrailerBytes = 30};
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Size lines of 20 and 21 bytes, then one that never ends.
  EXPECT_EQ(HttpResponseParser(limits).Feed(head + "1;" + std::string(16, 'e') + "\r\na\r\n"),
            Progress::NeedMore);
  // The line break is part of the count: "1;", seventeen letters and "\r\n" make 21. With sixteen
  // letters the line is accepted, and the parser waits for the next chunk.
  EXPECT_EQ(HttpResponseParser(limits).Feed(head + "1;" + std::string(17, 'e') + "\r\n"),
            Progress::Failed);
  // 21 bytes and no line break yet: the parser must fail now, without waiting for an end that may
  // never come.
  EXPECT_EQ(HttpResponseParser(limits).Feed(head + "1;" + std::string(19, 'e')), Progress::Failed);
  // Trailers of 30 bytes with the empty line that ends them, and 31.
  const std::string trailer = "X-T: " + std::string(21, 't') + "\r\n";
  // The "0" line is the last chunk and not a trailer, so the count is 28 for the field and 2 for
  // the empty line.
  EXPECT_EQ(HttpResponseParser(limits).Feed(head + "0\r\n" + trailer + "\r\n"), Progress::Complete);
  // The extra X lengthens the field name by one byte, which keeps the trailer well formed and
  // leaves its size as the reason to fail.
  EXPECT_EQ(HttpResponseParser(limits).Feed(head + "0\r\nX" + trailer + "\r\n"), Progress::Failed);
}

// Field gives the first match and JoinedField all of them in the order they came, both ignoring
// case. For a missing name the first gives nullopt and the second an empty string, so JoinedField
// cannot tell absent from empty.
TEST(ResponseHeadTest, FieldsKeepTheirOrderAndJoinByName) {
  HttpResponseParser parser;
  parser.Feed(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nVia: a\r\nContent-Length: 0\r\nVIA: "
      "b\r\n\r\n");
  // An assertion that stops the test, because the lines after it dereference the head.
  ASSERT_TRUE(parser.Head().has_value());
  EXPECT_EQ(parser.Head()->Field("content-type"), "text/html");
  EXPECT_EQ(parser.Head()->Field("via"), "a");
  EXPECT_EQ(parser.Head()->JoinedField("via"), "a, b");
  EXPECT_EQ(parser.Head()->Field("location"), std::nullopt);
  EXPECT_EQ(parser.Head()->JoinedField("location"), "");
}

}  // namespace
}  // namespace tamrel
