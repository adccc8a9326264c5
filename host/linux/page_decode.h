// Turning the time page's bytes into text: by the declared charset when it
// is UTF-8 or of the GBK family, otherwise as GBK (code page 936).
#pragma once

#include <string>
#include <string_view>

namespace tamrel::linux_host {

// `contentType` is the response's Content-Type header, possibly empty.
// Never fails: a malformed byte sequence becomes U+FFFD.
std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType);

}  // namespace tamrel::linux_host
