// URL encoding of text for a query string, in the bytes of a code page.
//
// Letters A-Z, a-z and digits stay; a space becomes "+"; every other byte of the text's
// encoding becomes "%XX" with uppercase hexadecimal digits. Code page 936 gives the GBK
// bytes ("?" for units without a code), 65001 the UTF-8 bytes (a lone surrogate gives
// the bytes of U+FFFD).
//
// Thread-safety: pure function.

#ifndef VANTIQUERY_HOST_ENCODING_URL_ENCODE_H_
#define VANTIQUERY_HOST_ENCODING_URL_ENCODE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vantiquery {

// REQUIRES: code_page is 936 or 65001.
std::u16string UrlEncode(std::u16string_view text, int32_t code_page);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENCODING_URL_ENCODE_H_
