// Turning the time page's bytes into text: by the declared charset when it
// is UTF-8 or of the GBK family, otherwise as GBK (code page 936).
#pragma once

#include <string>
#include <string_view>

namespace tamrel::linux_host {

// `contentType` is the response's Content-Type header, possibly empty. Its
// first `charset` parameter (case-insensitive, maybe quoted) picks UTF-8
// when it is one of UTF-8's labels; any other label, or none, means GBK,
// decoded as the web does with the gb18030 decoder (0x80 is the euro sign,
// as in code page 936). A UTF-8 byte order mark is dropped when decoding
// as UTF-8.
// Never fails and reads only `bytes`: each malformed sequence, including
// one cut off by the end of the body, becomes U+FFFD. A pure function of
// its arguments, safe to call from any thread.
std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType);

}  // namespace tamrel::linux_host
