// Undoes a response's Content-Encoding (none, gzip, or deflate zlib-wrapped
// or raw) as the body arrives, into a buffer that may never grow past a
// bound: a small reply that would unpack to gigabytes is stopped at the
// bound, not unpacked.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamrel {

class ContentDecoder {
 public:
  // For a Content-Encoding value (empty when the field is absent); nullopt
  // for a coding we do not take (we only ask for gzip and deflate) or more
  // than one coding stacked.
  static std::optional<ContentDecoder> ForEncoding(std::string_view contentEncoding);

  ContentDecoder(ContentDecoder&&) noexcept;
  ContentDecoder& operator=(ContentDecoder&&) noexcept;
  ~ContentDecoder();

  // Appends the decoding of the next `bytes` to `out`. False when `out`
  // would pass `cap` (what would pass it is not appended, so `out` never
  // holds more than `cap`) or the data is broken; the decoder is of no
  // further use then.
  bool Append(std::string_view bytes, std::string& out, std::size_t cap);
  // The body has ended: false when a compressed stream stopped short.
  bool Finish() const;

 private:
  struct Inflater;  // zlib's stream, kept out of this header
  explicit ContentDecoder(std::unique_ptr<Inflater> inflater);
  bool Inflate(std::string_view bytes, std::string& out, std::size_t cap);

  std::unique_ptr<Inflater> inflater_;  // null for an identity body
};

}  // namespace tamrel
