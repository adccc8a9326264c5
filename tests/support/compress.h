// Bodies compressed as servers send them, for tests of the decoding: gzip
// (RFC 1952) for Content-Encoding: gzip, and the two forms sent as
// "deflate", zlib-wrapped (RFC 1950) and raw (RFC 1951). Standard C++ and
// zlib, so every platform's tests can use it. Test support only.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tamrel::testing {

// `bytes` deflated with 15 window bits: +16 for the gzip wrapper, negative
// for none at all.
inline std::string Compress(std::string_view bytes, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  out.shrink_to_fit();  // deflateBound is generous, and scripts keep their bytes
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

inline std::string Gzip(std::string_view bytes) { return Compress(bytes, 15 + 16); }
inline std::string Zlib(std::string_view bytes) { return Compress(bytes, 15); }
inline std::string RawDeflate(std::string_view bytes) { return Compress(bytes, -15); }

}  // namespace tamrel::testing
