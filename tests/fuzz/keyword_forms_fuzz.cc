// The keyword forms over any text: the code is at most 50 digits and minus signs, the
// hexadecimal form four hexadecimal digits a unit, and the cleaned form holds none of the
// characters cleaning removes and no space at either end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/frame/keyword_forms.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes a unit, low byte first: any UTF-16 text, lone surrogates included.
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }

  const std::u16string code = vantiquery::KeywordEncode(text);
  Require(code.size() <= vantiquery::kKeywordCodeMaxLength);
  for (const char16_t c : code) Require((c >= u'0' && c <= u'9') || c == u'-');
  Require(code == vantiquery::KeywordEncode(text));

  const std::u16string hex = vantiquery::EnKeyword(text);
  Require(hex.size() == 4 * text.size());
  for (const char16_t c : hex) Require((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));

  const std::u16string cleaned = vantiquery::FiltrationKeyword(text);
  Require(cleaned.size() <= text.size());
  Require(cleaned.find_first_of(u"\"#%'()*,.;<=>[]") == std::u16string::npos);
  Require(cleaned.empty() || (cleaned.front() != u' ' && cleaned.back() != u' '));
  return 0;
}
