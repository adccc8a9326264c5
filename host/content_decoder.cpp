// zlib's inflate in steps of a fixed output block, the cap checked after
// each, so the work and memory spent on a body never pass the cap by more
// than one block.
#include "host/content_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "host/ascii.h"

namespace tamrel {
namespace {

// 15 window bits, plus 32: zlib tells a gzip header from a zlib one by
// itself. "deflate" comes zlib-wrapped from some servers and raw from many
// others; zlib cannot tell raw data apart, so its first two bytes decide.
constexpr int kAutoDetectWindowBits = 15 + 32;
constexpr int kRawDeflateWindowBits = -15;
constexpr std::size_t kZlibHeaderBytes = 2;
constexpr std::size_t kOutputBlock = 16 * 1024;

enum class Coding { Identity, Gzip, Deflate, Unknown };

// The single coding in a comma list, identity entries aside.
Coding CodingOf(std::string_view list) {
  Coding coding = Coding::Identity;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = Trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.empty() || EqualsIgnoringCase(item, "identity")) continue;
    const bool gzip = EqualsIgnoringCase(item, "gzip") || EqualsIgnoringCase(item, "x-gzip");
    const bool deflate = EqualsIgnoringCase(item, "deflate");
    if (!(gzip || deflate) || coding != Coding::Identity) return Coding::Unknown;
    coding = gzip ? Coding::Gzip : Coding::Deflate;
  }
  return coding;
}

// A zlib header (RFC 1950): method 8 with a window of at most 32 KiB, and a
// check that makes the two bytes a multiple of 31. Raw data starting so
// would be a stored block with non-zero padding bits, which no compressor
// writes.
bool IsZlibHeader(std::string_view head) {
  const auto cmf = static_cast<unsigned char>(head[0]);
  const auto flg = static_cast<unsigned char>(head[1]);
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

}  // namespace

struct ContentDecoder::Inflater {
  z_stream stream{};
  bool started = false;  // inflateInit2 has run
  bool ended = false;    // the compressed stream is complete
  std::string head;      // a "deflate" body's first bytes, until they tell its form
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (started) inflateEnd(&stream);
  }
  bool Start(int windowBits) {
    started = inflateInit2(&stream, windowBits) == Z_OK;
    return started;
  }
};

std::optional<ContentDecoder> ContentDecoder::ForEncoding(std::string_view contentEncoding) {
  switch (CodingOf(contentEncoding)) {
    case Coding::Identity:
      return ContentDecoder(nullptr);
    case Coding::Unknown:
      return std::nullopt;
    case Coding::Gzip:
      break;
    case Coding::Deflate:
      return ContentDecoder(std::make_unique<Inflater>());
  }
  auto inflater = std::make_unique<Inflater>();
  if (!inflater->Start(kAutoDetectWindowBits)) return std::nullopt;
  return ContentDecoder(std::move(inflater));
}

ContentDecoder::ContentDecoder(std::unique_ptr<Inflater> inflater)
    : inflater_(std::move(inflater)) {}
ContentDecoder::ContentDecoder(ContentDecoder&&) noexcept = default;
ContentDecoder& ContentDecoder::operator=(ContentDecoder&&) noexcept = default;
ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::Append(std::string_view bytes, std::string& out, std::size_t cap) {
  if (!inflater_) {
    if (bytes.size() > cap - std::min(cap, out.size())) return false;
    out.append(bytes);
    return true;
  }
  if (inflater_->started) return Inflate(bytes, out, cap);
  // A "deflate" body: hold its first bytes until there are enough to sniff.
  std::string& head = inflater_->head;
  const std::size_t taken = std::min(bytes.size(), kZlibHeaderBytes - head.size());
  head.append(bytes.substr(0, taken));
  if (head.size() < kZlibHeaderBytes) return true;
  if (!inflater_->Start(IsZlibHeader(head) ? kAutoDetectWindowBits : kRawDeflateWindowBits)) {
    return false;
  }
  const std::string first = std::move(head);
  return Inflate(first, out, cap) && Inflate(bytes.substr(taken), out, cap);
}

bool ContentDecoder::Inflate(std::string_view bytes, std::string& out, std::size_t cap) {
  z_stream& stream = inflater_->stream;
  // Bytes after the end of the stream are ignored, as browsers do.
  if (inflater_->ended || bytes.empty()) return true;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::array<char, kOutputBlock> block;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_BUF_ERROR) break;  // no input left for a fresh block
    if (result != Z_OK && result != Z_STREAM_END) return false;
    const std::size_t produced = block.size() - stream.avail_out;
    if (produced > cap - std::min(cap, out.size())) return false;
    out.append(block.data(), produced);
    if (result == Z_STREAM_END) inflater_->ended = true;
  } while (!inflater_->ended && (stream.avail_in > 0 || stream.avail_out == 0));
  return true;
}

bool ContentDecoder::Finish() const { return !inflater_ || inflater_->ended; }

}  // namespace tamrel
