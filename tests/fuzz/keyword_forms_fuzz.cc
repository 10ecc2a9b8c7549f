// The keyword forms over any text: the code is at most 50 digits and minus signs, the
// hexadecimal form four hexadecimal digits a unit, the cleaned form holds none of the
// characters cleaning removes and no space at either end, and each is linear in the text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "src/frame/keyword_forms.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantiquery;
  using fuzz::Require;
  const std::span<const uint8_t> bytes(data, size);
  const std::u16string text = fuzz::TextOf(bytes);

  const std::u16string code = KeywordEncode(text);
  Require(code.size() <= kKeywordCodeMaxLength, "the code is at most 50 units");
  for (const char16_t c : code) {
    Require((c >= u'0' && c <= u'9') || c == u'-', "the code is digits and minus signs");
  }
  Require(code == KeywordEncode(text), "the code of a text is always the same");

  const std::u16string hex = EnKeyword(text);
  Require(hex.size() == 4 * text.size(), "the hexadecimal form has four digits a unit");
  for (const char16_t c : hex) {
    Require((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'),
            "the hexadecimal form is hexadecimal digits");
  }

  const std::u16string cleaned = FiltrationKeyword(text);
  Require(cleaned.size() <= text.size(), "cleaning never lengthens a keyword");
  Require(cleaned.find_first_of(u"\"#%'()*,.;<=>[]") == std::u16string::npos,
          "the cleaned keyword holds none of the removed characters");
  Require(cleaned.empty() || (cleaned.front() != u' ' && cleaned.back() != u' '),
          "the cleaned keyword has no space at either end");

  if (fuzz::RunStretched(bytes)) {
    const std::u16string long_text = fuzz::Stretched(text);
    fuzz::RequireLinearTime(long_text.size(), "KeywordEncode", [&] { KeywordEncode(long_text); });
    fuzz::RequireLinearTime(long_text.size(), "FiltrationKeyword",
                            [&] { FiltrationKeyword(long_text); });
  }
  return 0;
}
