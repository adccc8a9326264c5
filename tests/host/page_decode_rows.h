// Bodies and the text DecodePageBody must make of them, on every platform.
// Test support only.
#pragma once

#include <string_view>

namespace tamrel::testing {

struct DecodeRow {
  std::string_view comment;
  std::string_view bytes;
  std::string_view contentType;
  std::u16string_view text;
};

inline constexpr std::string_view kGbk = "text/html";
inline constexpr std::string_view kUtf8 = "text/html; charset=utf-8";

// A time page's date and clock in each encoding, and its text.
inline constexpr std::string_view kGbkPage =
    "2024\xC4\xEA"
    "5\xD4\xC2"
    "6\xC8\xD5 var hrs = 08; var min = 30; var sec = 05;";
inline constexpr std::string_view kUtf8Page =
    "2024\xE5\xB9\xB4"
    "5\xE6\x9C\x88"
    "6\xE6\x97\xA5 var hrs = 08; var min = 30; var sec = 05;";
inline constexpr std::string_view kUtf8PageWithBom =
    "\xEF\xBB\xBF"
    "2024\xE5\xB9\xB4"
    "5\xE6\x9C\x88"
    "6\xE6\x97\xA5 var hrs = 08; var min = 30; var sec = 05;";
inline constexpr std::u16string_view kPageText =
    u"2024年5月6日 var hrs = 08; var min = 30; var sec = 05;";

inline constexpr DecodeRow kDecodeRows[] = {
    {"empty body", "", kGbk, u""},
    {"ASCII", "var hrs = 8;", kGbk, u"var hrs = 8;"},
    {"NUL is kept", std::string_view("a\0b", 3), kGbk, std::u16string_view(u"a\0b", 3)},
    {"two-byte markers",
     "2015\xC4\xEA"
     "6\xD4\xC2"
     "3\xC8\xD5",
     kGbk, u"2015年6月3日"},
    {"gb2312 declared", "\xCD\xF8\xC2\xE7", "text/html; charset=gb2312", u"网络"},
    {"gb18030 declared", "\xC4\xEA", "text/html; charset=gb18030", u"年"},
    {"four-byte", "\x81\x30\x81\x30", kGbk, u"\u0080"},
    {"four-byte, CJK extension A", "\x81\x39\xEE\x39", kGbk, u"\u3400"},
    {"four-byte, beyond the BMP", "\x90\x30\x81\x30", kGbk, u"\U00010000"},
    {"four-byte among text",
     "a\x95\x32\x82\x36"
     "b",
     kGbk, u"a\U00020000b"},
    // The 2005 edition, which Windows and ICU read: a few characters that
    // later editions moved out of the private use area stay in it.
    {"two-byte in the private use area", "\xFE\x51\xFE\xFE", kGbk, u"\uE816\uE4C5"},
    {"four-byte for what two bytes once stood for", "\x82\x35\x90\x37", kGbk, u"\u9FB4"},
    {"four-byte, the BMP's last", "\x84\x31\xA4\x39", kGbk, u"\uFFFF"},
    {"four-byte after the BMP's last: nothing",
     "a\x84\x31\xA5\x30"
     "b",
     kGbk, u"a\uFFFDb"},
    {"four-byte, U+10FFFF", "\xE3\x32\x9A\x35", kGbk, u"\U0010FFFF"},
    {"four-byte past U+10FFFF: one piece", "\xE3\x32\x9A\x36\xC4\xEA", kGbk, u"\uFFFD年"},
    {"0x80 as in code page 936", "\x80", kGbk, u"€"},
    {"0xFF is never a lead",
     "a\xFF"
     "b",
     kGbk, u"a\uFFFDb"},
    {"lead then ASCII: the ASCII stays", "\x81 b", kGbk, u"\uFFFD b"},
    {"lead then a digit then ASCII",
     "\xC4"
     "1\xC4\xEA",
     kGbk,
     u"\uFFFD"
     u"1年"},
    {"lead then a bad trail",
     "\xA1\xFF"
     "b",
     kGbk, u"\uFFFDb"},
    {"lead cut off by the end", "a\xC4", kGbk, u"a\uFFFD"},
    {"four-byte cut off by the end", "\x81\x30\x81", kGbk, u"\uFFFD"},
    {"four-byte broken inside", "\x81\x30\x81 ", kGbk, u"\uFFFD0\uFFFD "},
    {"a UTF-8 BOM is just bytes to GBK", "\xEF\xBB\xBF", kGbk, u"锘\uFFFD"},
    {"UTF-8 bytes read as GBK", "\xE5\xB9\xB4", kGbk, u"骞\uFFFD"},
    {"GBK page", kGbkPage, kGbk, kPageText},
    {"UTF-8 three-byte", "2015\xE5\xB9\xB4", kUtf8, u"2015年"},
    {"UTF-8 four-byte", "\xF0\x9F\x95\x90", kUtf8, u"\U0001F550"},
    {"UTF-8 empty body", "", kUtf8, u""},
    {"UTF-8 page", kUtf8Page, kUtf8, kPageText},
    {"UTF-8 page with a BOM", kUtf8PageWithBom, kUtf8, kPageText},
    {"UTF-8 BOM dropped",
     "\xEF\xBB\xBF"
     "a",
     kUtf8, u"a"},
    {"UTF-8 only the first BOM", "\xEF\xBB\xBF\xEF\xBB\xBF", kUtf8, u"\uFEFF"},
    // Declared UTF-8 but not well-formed UTF-8 throughout (one bad byte is
    // enough): read whole as GBK, exactly as an undeclared body is, so a
    // label a server adds by default does not spoil a GBK page.
    {"GBK page declared UTF-8", kGbkPage, kUtf8, kPageText},
    {"UTF-8 with one stray byte",
     "\xFF"
     "2015\xE5\xB9\xB4",
     kUtf8,
     u"\uFFFD"
     u"2015骞\uFFFD"},
    {"UTF-8 BOM, then GBK: the BOM is GBK too",
     "\xEF\xBB\xBF"
     "2024\xC4\xEA",
     kUtf8,
     u"锘\uFFFD"
     u"2024年"},
    {"UTF-8 stray continuation",
     "a\x80"
     "b",
     kUtf8, u"a€b"},
    {"UTF-8 0xFF", "\xFF", kUtf8, u"\uFFFD"},
    {"UTF-8 cut off by the end", "a\xE5\xB9", kUtf8, u"a骞"},
    {"UTF-8 overlong", "\xC0\xAF", kUtf8, u"蜡"},
    {"UTF-8 surrogate", "\xED\xA0\x80", kUtf8, u"頎€"},
    {"UTF-8 past U+10FFFF", "\xF4\x90\x80\x80", kUtf8, u"魫€€"},
    {"UTF-8 broken then ASCII",
     "\xE5"
     "b",
     kUtf8, u"錬"},
};

}  // namespace tamrel::testing
