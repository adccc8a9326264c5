// Turning the time page's bytes into text on Linux, by the rule of
// host/page_decode.h, with ICU's GB18030 tables.
#pragma once

#include <string>
#include <string_view>

namespace tamrel::linux_host {

// `contentType` is the response's Content-Type header, possibly empty.
// A body declared UTF-8 (host/page_charset.h) that is well-formed UTF-8 is
// read as UTF-8, a leading byte order mark dropped; every other body is
// read as GBK, as the web does with the gb18030 decoder (0x80 is the euro
// sign, as in code page 936).
// Never fails and reads only `bytes`: each malformed GBK sequence,
// including one cut off by the end of the body, becomes U+FFFD. A pure
// function of its arguments, safe to call from any thread.
std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType);

}  // namespace tamrel::linux_host
