#include "src/frame/keyword_forms.h"

#include <array>
#include <charconv>

#include "src/frame/code_page_936.h"
#include "src/frame/hex.h"
#include "src/frame/text.h"

namespace vantiquery {

std::u16string KeywordEncode(std::u16string_view keyword) {
  // D, the joined decimal codes, kept as ASCII bytes.
  std::string digits;
  // Six characters hold the longest signed 16-bit decimal, such as "-10544".
  digits.reserve(keyword.size() * 6);
  for (char16_t unit : keyword) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 32);
    char buffer[8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, AnsiCode(unit));
    digits.append(buffer, result.ptr);
  }
  // Index 0-9 for the digits, 10 for "-".
  const auto slot = [](char c) { return c == '-' ? 10 : c - '0'; };
  // "abc" gives D = "979899": 9 occurs four times, 7 and 8 once each, hence "947181".
  std::array<size_t, 11> counts{};
  for (const char c : digits) ++counts[slot(c)];

  std::u16string code;
  std::array<bool, 11> seen{};
  for (const char c : digits) {
    if (seen[slot(c)]) continue;
    seen[slot(c)] = true;
    code.push_back(static_cast<char16_t>(c));
    code += DecimalText(static_cast<long long>(counts[slot(c)]));
    if (code.size() >= kKeywordCodeMaxLength) break;
  }
  // A count of several digits can carry the code past the limit before the loop stops.
  if (code.size() > kKeywordCodeMaxLength) code.resize(kKeywordCodeMaxLength);
  return code;
}

std::u16string EnKeyword(std::u16string_view keyword) {
  std::u16string hex;
  hex.reserve(keyword.size() * 4);
  for (const char16_t unit : keyword) AppendHex(hex, static_cast<uint16_t>(AnsiCode(unit)), 4);
  return hex;
}

std::u16string FiltrationKeyword(std::u16string_view text) {
  // Pairs are merged before characters are removed, so "a * b" still ends with two spaces inside.
  const std::u16string single_spaced = ReplaceAll(text, u"  ", u" ");
  static constexpr std::u16string_view kRemoved = u"\"#%'()*,.;<=>[]";
  std::u16string kept;
  kept.reserve(single_spaced.size());
  for (const char16_t unit : single_spaced) {
    if (kRemoved.find(unit) == std::u16string_view::npos) kept.push_back(unit);
  }
  const size_t first = kept.find_first_not_of(u' ');
  // Nothing but spaces is left; substr would throw on npos.
  if (first == std::u16string::npos) return u"";
  const size_t last = kept.find_last_not_of(u' ');
  return kept.substr(first, last - first + 1);
}

}  // namespace vantiquery
