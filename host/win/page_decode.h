// Turning the time page's bytes into text on Windows: UTF-8 when the
// response declares it, otherwise the GBK family, read with the GB18030
// code page (54936) so that four-byte sequences read as they do elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace tamrel::win_host {

inline constexpr unsigned kGbkCodePage = 936;
inline constexpr unsigned kGb18030CodePage = 54936;
inline constexpr unsigned kUtf8CodePage = 65001;  // CP_UTF8

// The code page for a response whose Content-Type header is `contentType`
// (possibly empty), by the rule of host/page_charset.h: UTF-8 when it
// declares UTF-8, GB18030 (54936) for everything else, GBK included.
unsigned PageCodePage(std::string_view contentType);

// Never fails: a malformed or unmapped byte sequence becomes U+FFFD, as
// the web's GB18030 decoder frames it; a lone 0x80 is the euro sign. Where
// the system lacks code page 54936 (Wine), GBK reads the two-byte
// characters and every four-byte sequence becomes U+FFFD.
std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType);

}  // namespace tamrel::win_host
