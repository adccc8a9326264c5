// Content decoding: which codings are taken, that a stream split anywhere
// decodes the same, that broken or cut streams fail, and that the cap
// stops a bomb without unpacking it.
#include "host/content_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/compress.h"

namespace tamrel {
namespace {

using testing::Gzip;
using testing::RawDeflate;
using testing::Zlib;

constexpr std::size_t kCap = 1 << 20;
const std::string kText =
    "<html>2024\xC4\xEA"
    "5\xD4\xC2"
    "6\xC8\xD5 var hrs = 8;</html>";

// Decodes `bytes` fed `piece` bytes at a time; nullopt when any step or
// the end fails.
std::optional<std::string> Decode(std::string_view encoding, std::string_view bytes,
                                  std::size_t piece = 1 << 16, std::size_t cap = kCap) {
  std::optional<ContentDecoder> decoder = ContentDecoder::ForEncoding(encoding);
  if (!decoder) return std::nullopt;
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (!decoder->Append(bytes.substr(at, piece), out, cap)) return std::nullopt;
  }
  if (!decoder->Finish()) return std::nullopt;
  return out;
}

TEST(ContentDecoderTest, TakesOnlyTheCodingsItAsksFor) {
  struct Row {
    std::string_view encoding;
    bool taken;
  };
  for (const Row row :
       {Row{"", true}, Row{"identity", true}, Row{"gzip", true}, Row{"GZip", true},
        Row{"x-gzip", true}, Row{"deflate", true}, Row{" gzip , identity", true}, Row{"br", false},
        Row{"zstd", false}, Row{"compress", false}, Row{"gzip, gzip", false},
        Row{"gzip, deflate", false}, Row{"gzip;q=1", false}}) {
    SCOPED_TRACE(row.encoding);
    EXPECT_EQ(ContentDecoder::ForEncoding(row.encoding).has_value(), row.taken);
  }
}

TEST(ContentDecoderTest, DecodesWhateverTheSplit) {
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Decode("", kText, piece), kText);
    EXPECT_EQ(Decode("gzip", Gzip(kText), piece), kText);
    EXPECT_EQ(Decode("deflate", Zlib(kText), piece), kText);
    EXPECT_EQ(Decode("deflate", RawDeflate(kText), piece), kText);
  }
}

TEST(ContentDecoderTest, BrokenOrCutStreamsFail) {
  std::string flipped = Gzip(kText);
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  const std::string gzip = Gzip(kText);
  EXPECT_EQ(Decode("gzip", flipped), std::nullopt);
  EXPECT_EQ(Decode("gzip", gzip.substr(0, gzip.size() - 4)), std::nullopt);  // no length check
  EXPECT_EQ(Decode("gzip", ""), std::nullopt);
  EXPECT_EQ(Decode("gzip", kText), std::nullopt);  // said gzip, sent plain
  // Bytes after a whole stream are ignored.
  EXPECT_EQ(Decode("gzip", gzip + "trailing"), kText);
}

TEST(ContentDecoderTest, DeflateEitherFormBrokenOrCutFails) {
  for (const std::string& stream : {Zlib(kText), RawDeflate(kText)}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 16}) {
      const bool wrapped = stream[0] == '\x78';
      SCOPED_TRACE(::testing::Message() << "zlib header: " << wrapped << ", piece " << piece);
      // Only the wrapped form carries a checksum; raw data that still
      // decodes cannot be told from good data.
      std::string flipped = stream;
      flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
      if (wrapped) {
        EXPECT_EQ(Decode("deflate", flipped, piece), std::nullopt);
      }
      EXPECT_EQ(Decode("deflate", stream.substr(0, stream.size() - 1), piece), std::nullopt);
      EXPECT_EQ(Decode("deflate", stream.substr(0, 1), piece), std::nullopt);
      EXPECT_EQ(Decode("deflate", stream + "trailing", piece), kText);
    }
  }
  EXPECT_EQ(Decode("deflate", ""), std::nullopt);
  EXPECT_EQ(Decode("deflate", kText), std::nullopt);  // said deflate, sent plain
  // A zlib stream whose header is made wrong is read as raw, and fails.
  std::string badHeader = Zlib(kText);
  badHeader[1] = static_cast<char>(badHeader[1] ^ 1);
  EXPECT_EQ(Decode("deflate", badHeader), std::nullopt);
}

TEST(ContentDecoderTest, CapHoldsForPlainAndCompressedBodies) {
  const std::string full(kCap, 'a');
  const std::string over(kCap + 1, 'a');
  EXPECT_EQ(Decode("", full), full);
  EXPECT_EQ(Decode("", over), std::nullopt);
  EXPECT_EQ(Decode("gzip", Gzip(full)), full);
  EXPECT_EQ(Decode("gzip", Gzip(over)), std::nullopt);
  EXPECT_EQ(Decode("deflate", RawDeflate(full), 1000), full);
  EXPECT_EQ(Decode("deflate", RawDeflate(over), 1000), std::nullopt);
}

TEST(ContentDecoderTest, ABombStopsNearTheCap) {
  const std::string bomb = Gzip(std::string(std::size_t{64} << 20, '\0'));
  std::optional<ContentDecoder> decoder = ContentDecoder::ForEncoding("gzip");
  ASSERT_TRUE(decoder.has_value());
  std::string out;
  EXPECT_FALSE(decoder->Append(bomb, out, kCap));
  EXPECT_LE(out.size(), kCap);
}

}  // namespace
}  // namespace tamrel
