// The two code pages the site speaks, 936 (GBK) and 65001 (UTF-8): text to bytes and
// back, and the charset label a page declares for each.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_HOST_ENCODING_CODE_PAGES_H_
#define VANTIQUERY_HOST_ENCODING_CODE_PAGES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vantiquery {

// The charset label of a code page for Content-Type and <meta>: "gbk" or "utf-8".
const char* CharsetLabel(int code_page);

// `text` in the bytes of a code page: GBK for 936 ("?" for a unit without a code), UTF-8
// for 65001 (a lone surrogate as U+FFFD). REQUIRES: code_page is 936 or 65001.
std::string EncodeForCodePage(std::u16string_view text, int32_t code_page);

// Bytes read as text in `code_page` (936 or 65001), U+FFFD for what it does not define.
std::u16string DecodeInCodePage(std::string_view bytes, int code_page);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENCODING_CODE_PAGES_H_
