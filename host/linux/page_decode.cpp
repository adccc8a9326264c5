// Body decoding through ICU's converters. Qt's own decoder drops a sequence
// cut off by the end of the input instead of marking it, so ICU is called
// directly, with a flush at the end and our own substitution.
#include "host/linux/page_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace tamrel::linux_host {
namespace {

enum class BodyCharset { Utf8, Gbk };

// The labels that name UTF-8, as browsers accept them.
constexpr std::array<std::string_view, 6> kUtf8Labels = {
    "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8",
    "utf-8",             "utf8",          "x-unicode20utf8",
};

// How malformed input is substituted, handed to ICU's callback.
struct Substitution {
  bool euroAt80;
};
constexpr Substitution kUtf8Substitution{false};
constexpr Substitution kGbkSubstitution{true};

bool IsHttpSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsHttpSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsHttpSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// Reads one parameter value at the start of `rest`: a quoted string (with
// backslash escapes; an unclosed quote runs to the end) or a token up to
// the next ';'. Leaves `rest` after the value.
std::string ReadParameterValue(std::string_view& rest) {
  std::string value;
  if (rest.empty() || rest.front() != '"') {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    value = Trim(rest.substr(0, end));
    rest.remove_prefix(end);
    return value;
  }
  std::size_t i = 1;
  for (; i < rest.size() && rest[i] != '"'; ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
    value += rest[i];
  }
  rest.remove_prefix(std::min(i + 1, rest.size()));
  return value;
}

// The value of the first `charset` parameter of a Content-Type, if any.
std::optional<std::string> CharsetParameter(std::string_view contentType) {
  std::string_view rest = contentType.substr(std::min(contentType.find(';'), contentType.size()));
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ';'
    const std::size_t nameEnd = std::min(rest.find_first_of("=;"), rest.size());
    const std::string_view name = Trim(rest.substr(0, nameEnd));
    rest.remove_prefix(nameEnd);
    if (rest.empty() || rest.front() == ';') continue;
    rest.remove_prefix(1);  // the '='
    while (!rest.empty() && IsHttpSpace(rest.front())) rest.remove_prefix(1);
    std::string value = ReadParameterValue(rest);
    // An empty value does not count, as browsers read it.
    if (!value.empty() && EqualsIgnoringCase(name, "charset")) return value;
    rest.remove_prefix(std::min(rest.find(';'), rest.size()));
  }
  return std::nullopt;
}

BodyCharset CharsetOf(std::string_view contentType) {
  const std::optional<std::string> label = CharsetParameter(contentType);
  if (!label) return BodyCharset::Gbk;
  const std::string_view trimmed = Trim(*label);
  for (std::string_view utf8 : kUtf8Labels) {
    if (EqualsIgnoringCase(trimmed, utf8)) return BodyCharset::Utf8;
  }
  // The GBK family (gbk, gb2312, gb18030, x-gbk, cp936, windows-936, ...)
  // and every label we do not honour alike.
  return BodyCharset::Gbk;
}

// ICU's own substitute would depend on the converter; the page gets
// U+FFFD for every malformed piece, except GBK's lone 0x80, which code
// page 936 and browsers read as the euro sign.
void SubstituteMalformed(const void* context, UConverterToUnicodeArgs* args,
                         const char* codeUnits, int32_t length,
                         UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  const bool euroAt80 = static_cast<const Substitution*>(context)->euroAt80;
  const UChar euro = 0x20AC;
  const UChar replacement = 0xFFFD;
  const bool isEuro = euroAt80 && length == 1 && static_cast<unsigned char>(codeUnits[0]) == 0x80;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, isEuro ? &euro : &replacement, 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

std::u16string Convert(const char* converterName, const Substitution& substitution,
                       std::string_view bytes) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(converterName, &error));
  if (U_FAILURE(error)) return std::u16string(bytes.empty() ? 0 : 1, u'\uFFFD');
  ucnv_setToUCallBack(converter.get(), SubstituteMalformed, &substitution, nullptr, nullptr,
                      &error);
  // Every byte yields at most one UTF-16 unit (a four-byte GB18030
  // sequence yields two), so this size is enough; the loop is a safeguard.
  std::u16string text(bytes.size() + 1, u'\0');
  const char* source = bytes.data();
  const char* const sourceEnd = bytes.data() + bytes.size();
  std::size_t written = 0;
  for (;;) {
    auto* target = reinterpret_cast<UChar*>(text.data()) + written;
    auto* const targetEnd = reinterpret_cast<UChar*>(text.data()) + text.size();
    error = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, targetEnd, &source, sourceEnd, nullptr, true, &error);
    written = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(text.data()));
    if (error != U_BUFFER_OVERFLOW_ERROR) break;
    text.resize(text.size() * 2);
  }
  text.resize(written);
  return text;
}

}  // namespace

std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType) {
  if (CharsetOf(contentType) == BodyCharset::Utf8) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    return Convert("UTF-8", kUtf8Substitution, bytes);
  }
  return Convert("gb18030", kGbkSubstitution, bytes);
}

}  // namespace tamrel::linux_host
