// Turning the time page's bytes into text on Windows: UTF-8 when the
// response declares it, otherwise GBK (code page 936), the code page of the
// Simplified Chinese systems the page is written for.
#pragma once

#include <string>
#include <string_view>

namespace tamrel::win_host {

inline constexpr unsigned kGbkCodePage = 936;
inline constexpr unsigned kUtf8CodePage = 65001;  // CP_UTF8

// The code page for a response whose Content-Type header is `contentType`
// (possibly empty), by the rule of host/page_charset.h: UTF-8 when it
// declares UTF-8, 936 for everything else, the GBK family included.
unsigned PageCodePage(std::string_view contentType);

// Never fails: a malformed or unmapped byte sequence becomes U+FFFD.
std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType);

}  // namespace tamrel::win_host
