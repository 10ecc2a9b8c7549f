/*
 * Percent-encodes text for a URL: the text becomes bytes in one of two code pages, and each byte
 * becomes one or three ASCII characters.
 */
#include "host/url_encode.h"

#include "src/frame/code_page_936.h"
#include "src/frame/page_context.h"
#include "src/frame/text.h"

namespace vantiquery {

std::u16string UrlEncode(std::u16string_view text, int32_t code_page) {
  // Any code page other than UTF-8 is treated as 936.
  const std::string bytes =
      code_page == kCodePageUtf8 ? Utf16ToUtf8(text) : EncodeCodePage936(text);
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string encoded;
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9')) {
      encoded.push_back(byte);
    } else if (byte == ' ') {
      encoded.push_back(u'+');
    } else {
      // Byte 0xE4 gives %E4: 0xE4 >> 4 is 14, the digit E.
      encoded.push_back(u'%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0xF]);
    }
  }
  return encoded;
}

}  // namespace vantiquery
