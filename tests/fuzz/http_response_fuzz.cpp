// Fuzzes the response parser and the content decoder behind it. The first
// byte sets how the rest is split into pieces (as reads from a socket would
// split it), and with its top bit, whether the body comes as sent or
// de-chunked by the transport (WinHTTP); the rest is the response. Whatever the bytes, the parser
// must agree with itself fed whole, stay within its body bound, and the decoder must never pass its
// cap and agree with itself fed whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/content_decoder.h"
#include "host/http_response_parser.h"

namespace {

using tamrel::BodyFraming;
using tamrel::ContentDecoder;
using tamrel::HttpResponseParser;
using tamrel::ResponseLimits;

constexpr std::size_t kDecodedCap = 64 * 1024;

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Result {
  HttpResponseParser::Progress progress;
  int status;
  std::string body;
};

Result Parse(std::string_view response, std::size_t piece, const ResponseLimits& limits,
             BodyFraming framing) {
  HttpResponseParser parser(limits, framing);
  std::string body;
  for (std::size_t at = 0; at < response.size(); at += piece) {
    parser.Feed(response.substr(at, piece));
    body += parser.TakeBody();
  }
  const auto progress = parser.Close();
  body += parser.TakeBody();
  return {progress, parser.Head() ? parser.Head()->status : 0, body};
}

struct Decoded {
  bool ok;
  std::string out;
};

// The body through the decoder `piece` bytes at a time: a "deflate" body's
// form is sniffed from bytes that may arrive one by one.
Decoded DecodeInPieces(std::string_view encoding, std::string_view body, std::size_t piece) {
  auto decoder = ContentDecoder::ForEncoding(encoding);
  if (!decoder) return {false, {}};
  std::string out;
  bool ok = true;
  for (std::size_t at = 0; ok && at < body.size(); at += piece) {
    ok = decoder->Append(body.substr(at, piece), out, kDecodedCap);
    Require(out.size() <= kDecodedCap);
  }
  return {ok && decoder->Finish(), std::move(out)};
}

void Decode(const HttpResponseParser& parser, std::string_view body, std::size_t piece) {
  if (!parser.Head()) return;
  const std::string encoding = parser.Head()->JoinedField("content-encoding");
  const Decoded whole = DecodeInPieces(encoding, body, body.size() + 1);
  const Decoded pieces = DecodeInPieces(encoding, body, piece);
  Require(whole.ok == pieces.ok);
  if (whole.ok) Require(whole.out == pieces.out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} % 32 + 1;
  const BodyFraming framing = data[0] & 0x80 ? BodyFraming::Dechunked : BodyFraming::AsSent;
  const std::string_view response(reinterpret_cast<const char*>(data) + 1, size - 1);
  ResponseLimits limits;
  limits.maxHeadBytes = 4096;
  limits.maxFields = 16;
  limits.maxBodyBytes = 8192;

  const Result pieces = Parse(response, piece, limits, framing);
  const Result whole = Parse(response, response.size() + 1, limits, framing);
  Require(pieces.progress == whole.progress && pieces.status == whole.status);
  if (whole.progress != HttpResponseParser::Progress::Failed) Require(pieces.body == whole.body);
  Require(whole.body.size() <= limits.maxBodyBytes);
  Require(whole.progress != HttpResponseParser::Progress::NeedMore);  // closed: always decided

  HttpResponseParser parser(limits, framing);
  parser.Feed(response);
  Decode(parser, whole.body, piece);
  return 0;
}
