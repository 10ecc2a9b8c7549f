#include "host/encoding/url_encode.h"

#include "host/encoding/code_pages.h"
#include "src/frame/percent_encoding.h"

namespace vantiquery {

std::u16string UrlEncode(std::u16string_view text, int32_t code_page) {
  // Every byte of the result is ASCII: widening it unit by unit is its UTF-16 form.
  const std::string encoded =
      PercentEncode(EncodeForCodePage(text, code_page), IsAsciiAlphanumeric, SpaceAs::kPlus);
  return std::u16string(encoded.begin(), encoded.end());
}

}  // namespace vantiquery
