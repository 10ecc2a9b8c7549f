#include "host/encoding/code_pages.h"

#include "src/frame/code_page_936.h"
#include "src/frame/page_context.h"
#include "src/frame/text.h"
#include "src/platform/icu_charset.h"

namespace vantiquery {

const char* CharsetLabel(int code_page) { return code_page == kCodePageUtf8 ? "utf-8" : "gbk"; }

std::string EncodeForCodePage(std::u16string_view text, int32_t code_page) {
  return code_page == kCodePageUtf8 ? Utf16ToUtf8(text) : EncodeCodePage936(text);
}

std::u16string DecodeInCodePage(std::string_view bytes, int code_page) {
  if (code_page == kCodePageUtf8) return Utf8ToUtf16(bytes);
  // Every byte sequence decodes (U+FFFD for what GBK does not define), so this cannot fail.
  return DecodeBytes("windows-936-2000", bytes, "query string");
}

}  // namespace vantiquery
