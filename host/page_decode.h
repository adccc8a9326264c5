// Turning the time page's bytes into text, the same on every platform:
// which reading a body gets, UTF-8, and GB18030 from tables of our own
// (host/gb18030_tables.h), so no platform's converter is asked. Standard
// C++ only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrel {

// `bytes` as UTF-8, or nullopt when any of it is not well-formed UTF-8
// (a stray or cut-off byte, an overlong form, a surrogate, a value past
// U+10FFFF). A byte order mark is kept: it is text to this function.
std::optional<std::u16string> DecodeUtf8(std::string_view bytes);

// Converts a run of well-formed GB18030 sequences, or gives nullopt when
// it cannot map one of them (a four-byte sequence past U+10FFFF, say).
using Gb18030RunConverter = std::optional<std::u16string> (*)(std::string_view run);

// `bytes` as GB18030, framed as the web's decoder (and ICU's) frames it:
// a malformed sequence covers its lead byte alone unless what follows
// cannot start a character itself, and one cut off by the end is one
// piece. Each malformed or unmappable piece is U+FFFD, except a lone 0x80,
// the euro sign as in code page 936. `convertRun` does the well-formed rest.
std::u16string DecodeGb18030(std::string_view bytes, Gb18030RunConverter convertRun);

// The run converter of the tables: what `DecodeGb18030` is given on
// every platform.
std::optional<std::u16string> ConvertGb18030Run(std::string_view run);

// The page's rule. A body whose Content-Type declares UTF-8 (PageCharsetOf)
// is read as UTF-8, one leading byte order mark dropped, when all the rest
// is well-formed UTF-8. Any other body, and one declared UTF-8 that is not
// (a GBK page a server labels UTF-8 by default), is read whole as GB18030,
// exactly as an undeclared body is. Never fails, reads only `bytes`, and
// keeps no state: safe from any thread.
std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType);

}  // namespace tamrel
