#include "host/page_charset.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "host/ascii.h"

namespace tamrel {
namespace {

// The labels that name UTF-8, as browsers accept them.
constexpr std::array<std::string_view, 6> kUtf8Labels = {
    "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8",
};

bool IsHttpSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) { return Trimmed(text, " \t\r\n"); }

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

}  // namespace

PageCharset PageCharsetOf(std::string_view contentType) {
  const std::optional<std::string> label = CharsetParameter(contentType);
  if (!label) return PageCharset::Gbk;
  const std::string_view trimmed = Trim(*label);
  for (std::string_view utf8 : kUtf8Labels) {
    if (EqualsIgnoringCase(trimmed, utf8)) return PageCharset::Utf8;
  }
  // The GBK family (gbk, gb2312, gb18030, x-gbk, cp936, windows-936, ...)
  // and every label we do not honour alike.
  return PageCharset::Gbk;
}

}  // namespace tamrel
