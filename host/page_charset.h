// Which charset the time page is read in, from its Content-Type: the one
// rule both platforms' decoders follow. Standard C++ only.
#pragma once

#include <string_view>

namespace tamrel {

enum class PageCharset { Utf8, Gbk };

// The first `charset` parameter of `contentType` (possibly empty;
// case-insensitive, maybe quoted, an empty value not counting) picks UTF-8
// when it is one of UTF-8's labels. Any other label, or none, means GBK
// (code page 936), the GBK family's own labels included. A body declared
// UTF-8 that is not UTF-8 is read as GBK all the same (host/page_decode.h).
PageCharset PageCharsetOf(std::string_view contentType);

}  // namespace tamrel
