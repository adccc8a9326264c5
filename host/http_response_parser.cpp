// The response is read as a small state machine over whatever bytes have
// arrived. Every stage that waits for a line has a byte budget, and the
// budget is checked before the line's end is seen, so a line that never
// ends fails as soon as it is too long.
#include "host/http_response_parser.h"

#include <algorithm>
#include <charconv>

#include "host/ascii.h"

namespace tamrel {
namespace {

constexpr std::string_view kHttpPrefix = "HTTP/";
// Sixteen hex digits could pass any size_t; fifteen is far beyond any bound.
constexpr std::size_t kMaxChunkSizeDigits = 15;
// A line end is at most CR LF.
constexpr std::size_t kChunkEndBytes = 2;

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// RFC 9110's tchar: what a field name may be made of.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Field values may hold anything but control characters (tab aside).
bool IsFieldValue(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

// A Content-Length value: one or more copies of the same decimal number
// (repeated fields, or a comma list); anything else is no length at all.
std::optional<std::size_t> ParseContentLength(std::string_view joined) {
  std::optional<std::size_t> length;
  while (true) {
    const std::size_t comma = joined.find(',');
    const std::string_view item = Trimmed(joined.substr(0, comma));
    std::size_t value = 0;
    if (item.empty() || !std::all_of(item.begin(), item.end(), IsDigit)) return std::nullopt;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (error != std::errc() || end != item.data() + item.size()) return std::nullopt;
    if (length && *length != value) return std::nullopt;
    length = value;
    if (comma == std::string_view::npos) return length;
    joined.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<std::string_view> ResponseHead::Field(std::string_view name) const {
  for (const auto& [fieldName, value] : fields) {
    if (fieldName == name) return std::string_view(value);
  }
  return std::nullopt;
}

std::string ResponseHead::JoinedField(std::string_view name) const {
  std::string joined;
  for (const auto& [fieldName, value] : fields) {
    if (fieldName != name) continue;
    if (!joined.empty()) joined += ", ";
    joined += value;
  }
  return joined;
}

std::optional<std::size_t> ResponseHead::ContentLength() const {
  if (!Field("content-length")) return std::nullopt;
  return ParseContentLength(JoinedField("content-length"));
}

HttpResponseParser::Progress HttpResponseParser::Feed(std::string_view bytes) {
  if (progress_ != Progress::NeedMore) return progress_;
  pending_.append(bytes);
  while (progress_ == Progress::NeedMore && Step()) {
  }
  pending_.erase(0, consumed_);
  consumed_ = 0;
  return progress_;
}

HttpResponseParser::Progress HttpResponseParser::Close() {
  if (progress_ != Progress::NeedMore) return progress_;
  if (stage_ == Stage::BodyToClose)
    Complete();
  else
    Fail();
  return progress_;
}

std::string HttpResponseParser::TakeBody() {
  std::string taken;
  taken.swap(body_);
  return taken;
}

bool HttpResponseParser::Fail() {
  progress_ = Progress::Failed;
  stage_ = Stage::Done;
  return false;
}

bool HttpResponseParser::Complete() {
  progress_ = Progress::Complete;
  stage_ = Stage::Done;
  return false;
}

bool HttpResponseParser::Step() {
  switch (stage_) {
    case Stage::StatusLine:
    case Stage::Fields:
      return StepHeadLine();
    case Stage::SizedBody:
      if (!TakeBodyBytes(remaining_)) return false;
      return remaining_ == 0 ? Complete() : false;
    case Stage::ChunkSize:
    case Stage::ChunkEnd:
    case Stage::Trailers:
      return StepChunkLine();
    case Stage::ChunkData:
      if (!TakeBodyBytes(remaining_)) return false;
      if (remaining_ == 0) stage_ = Stage::ChunkEnd;
      return remaining_ == 0;
    case Stage::BodyToClose:
      TakeBodyBytes(pending_.size() - consumed_);
      return false;  // everything there was is taken
    case Stage::Done:
      return false;
  }
  return false;
}

bool HttpResponseParser::StepHeadLine() {
  // A reply that does not open like a status line (HTTP/0.9, another
  // protocol, garbage) fails on its first bytes.
  if (stage_ == Stage::StatusLine && !StartsLikeAStatusLine()) return Fail();
  bool overflowed = false;
  const std::optional<std::string_view> line =
      TakeLine(headBytes_, limits_.maxHeadBytes, overflowed);
  if (overflowed) return Fail();
  if (!line) return false;
  if (stage_ == Stage::StatusLine) return OnStatusLine(*line);
  return line->empty() ? OnHeadEnd() : OnFieldLine(*line);
}

bool HttpResponseParser::StepChunkLine() {
  bool overflowed = false;
  std::optional<std::string_view> line;
  if (stage_ == Stage::Trailers) {
    line = TakeLine(trailerBytes_, limits_.maxTrailerBytes, overflowed);
  } else {
    std::size_t used = 0;  // each such line has a budget of its own
    const std::size_t limit =
        stage_ == Stage::ChunkEnd ? kChunkEndBytes : limits_.maxChunkLineBytes;
    line = TakeLine(used, limit, overflowed);
  }
  if (overflowed) return Fail();
  if (!line) return false;
  switch (stage_) {
    case Stage::ChunkSize:
      return OnChunkSizeLine(*line);
    case Stage::ChunkEnd:
      stage_ = Stage::ChunkSize;
      return line->empty() ? true : Fail();
    default:  // trailers: their content does not matter, only where they end
      return line->empty() ? Complete() : true;
  }
}

std::optional<std::string_view> HttpResponseParser::TakeLine(std::size_t& used, std::size_t limit,
                                                             bool& overflowed) {
  const std::string_view rest = std::string_view(pending_).substr(consumed_);
  const std::size_t newline = rest.find('\n');
  const std::size_t length = newline == std::string_view::npos ? rest.size() : newline + 1;
  if (length > limit - used) {
    overflowed = true;
    return std::nullopt;
  }
  if (newline == std::string_view::npos) return std::nullopt;
  used += length;
  consumed_ += length;
  std::string_view line = rest.substr(0, newline);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool HttpResponseParser::StartsLikeAStatusLine() const {
  const std::string_view rest = std::string_view(pending_).substr(consumed_);
  const std::size_t compared = std::min(rest.size(), kHttpPrefix.size());
  return rest.substr(0, compared) == kHttpPrefix.substr(0, compared);
}

// "HTTP/1.x NNN" and then nothing or a space and a reason phrase.
bool HttpResponseParser::OnStatusLine(std::string_view line) {
  constexpr std::string_view kVersion = "HTTP/1.";
  if (line.size() < 12) return Fail();
  if (line.substr(0, kVersion.size()) != kVersion || !IsDigit(line[7]) || line[8] != ' ')
    return Fail();
  const std::string_view code = line.substr(9, 3);
  if (!std::all_of(code.begin(), code.end(), IsDigit) || code[0] < '1' || code[0] > '5')
    return Fail();
  if (line.size() > 12 && (line[12] != ' ' || !IsFieldValue(line.substr(13)))) return Fail();
  building_ = ResponseHead{};
  building_.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  stage_ = Stage::Fields;
  return true;
}

bool HttpResponseParser::OnFieldLine(std::string_view line) {
  // A line that starts with a blank continues the last one (obsolete line
  // folding); refused, as RFC 9112 allows, rather than guessed at.
  if (IsBlank(line.front()) || building_.fields.size() >= limits_.maxFields) return Fail();
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Fail();
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (!IsToken(name) || !IsFieldValue(value)) return Fail();
  building_.fields.emplace_back(AsciiLowered(name), std::string(value));
  return true;
}

bool HttpResponseParser::OnHeadEnd() {
  if (building_.status >= 200) {
    head_ = std::move(building_);
    return ChooseFraming(*head_);
  }
  // 101 would hand the connection to another protocol: not ours to speak.
  if (building_.status == 101 || ++interimHeads_ > limits_.maxInterimHeads) return Fail();
  stage_ = Stage::StatusLine;  // an interim answer: the real one follows
  return true;
}

bool HttpResponseParser::ChooseFraming(const ResponseHead& head) {
  if (head.status == 204 || head.status == 304) return Complete();
  const bool hasLength = head.Field("content-length").has_value();
  if (head.Field("transfer-encoding")) {
    // Both at once is how responses are smuggled; any coding but chunked
    // alone is one we do not speak.
    if (hasLength || AsciiLowered(Trimmed(head.JoinedField("transfer-encoding"))) != "chunked")
      return Fail();
    stage_ = framing_ == BodyFraming::Dechunked ? Stage::BodyToClose : Stage::ChunkSize;
    return true;
  }
  if (!hasLength) {
    stage_ = Stage::BodyToClose;
    return true;
  }
  const std::optional<std::size_t> length = head.ContentLength();
  if (!length || *length > limits_.maxBodyBytes) return Fail();
  remaining_ = *length;
  if (remaining_ == 0) return Complete();
  stage_ = Stage::SizedBody;
  return true;
}

// Hex digits, then perhaps blanks and ";extensions", which are ignored.
bool HttpResponseParser::OnChunkSizeLine(std::string_view line) {
  const std::size_t digits =
      std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
  if (digits == 0 || digits > kMaxChunkSizeDigits) return Fail();
  const std::string_view after = Trimmed(line.substr(digits));
  if (!after.empty() && after.front() != ';') return Fail();
  std::size_t size = 0;
  std::from_chars(line.data(), line.data() + digits, size, 16);
  if (size == 0) {
    stage_ = Stage::Trailers;
    return true;
  }
  if (size > limits_.maxBodyBytes - bodyBytes_) return Fail();
  remaining_ = size;
  stage_ = Stage::ChunkData;
  return true;
}

// Moves up to `wanted` received bytes to the body; false when there were
// none (or the body grew past its bound, which fails the response).
bool HttpResponseParser::TakeBodyBytes(std::size_t wanted) {
  const std::size_t taken = std::min(wanted, pending_.size() - consumed_);
  if (taken == 0) return false;
  if (taken > limits_.maxBodyBytes - bodyBytes_) return Fail();
  body_.append(pending_, consumed_, taken);
  consumed_ += taken;
  bodyBytes_ += taken;
  if (stage_ != Stage::BodyToClose) remaining_ -= taken;
  return true;
}

}  // namespace tamrel
