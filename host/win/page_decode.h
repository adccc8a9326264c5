// Turning the time page's bytes into text on Windows, by the rule of
// host/page_decode.h, with the GB18030 code page (54936) so that
// four-byte sequences read as they do elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace tamrel::win_host {

inline constexpr unsigned kGbkCodePage = 936;
inline constexpr unsigned kGb18030CodePage = 54936;

// A body declared UTF-8 (host/page_charset.h) that is well-formed UTF-8 is
// read as UTF-8, a leading byte order mark dropped; every other body is
// read as GBK with the GB18030 code page.
// Never fails: a malformed or unmapped GBK sequence becomes U+FFFD, as the
// web's GB18030 decoder frames it; a lone 0x80 is the euro sign. Where the
// system lacks code page 54936 (Wine), GBK reads the two-byte characters
// and every four-byte sequence becomes U+FFFD.
std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType);

}  // namespace tamrel::win_host
