// ASCII's letter case and blanks, for the words of HTTP and of URLs
// (field names, codings, schemes, host names, charset labels), which are
// compared without regard to case and never by the locale's rules.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tamrel {

// HTTP's optional white space around field values and list items.
inline constexpr std::string_view kBlanks = " \t";

template <typename Char>
constexpr Char AsciiLower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

namespace ascii_detail {

template <typename Char>
std::basic_string<Char> Lowered(std::basic_string_view<Char> text) {
  std::basic_string<Char> lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), AsciiLower<Char>);
  return lowered;
}

template <typename Char>
bool EqualsIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](Char x, Char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace ascii_detail

inline std::string AsciiLowered(std::string_view text) { return ascii_detail::Lowered(text); }
inline std::wstring AsciiLowered(std::wstring_view text) { return ascii_detail::Lowered(text); }

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return ascii_detail::EqualsIgnoringCase(a, b);
}
inline bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return ascii_detail::EqualsIgnoringCase(a, b);
}

// `text` without the `blanks` at either end.
inline std::string_view Trimmed(std::string_view text, std::string_view blanks = kBlanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace tamrel
