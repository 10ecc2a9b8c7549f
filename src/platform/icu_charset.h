// Decoding bytes of a named character set into UTF-16 text, on ICU converters.
//
// The one place where ICU's decoding and its error codes meet the library: every decoder
// (files of the server's ANSI code page, fetched pages, snapshots) goes through here, so
// they all treat bad input the same way. Invalid or unmapped byte sequences decode to
// U+FFFD, as browsers decode them.
//
// Thread-safety: safe to call from several threads at once (each call opens its own
// converter).

#ifndef VANTIQUERY_PLATFORM_ICU_CHARSET_H_
#define VANTIQUERY_PLATFORM_ICU_CHARSET_H_

#include <string>
#include <string_view>

namespace vantiquery {

// The text of `bytes` in the ICU converter named `icu_converter_name` (an ICU name or
// alias, such as "windows-936-2000" or "UTF-8"; not a web charset label). Throws
// ScriptError 5 raised at `where` when ICU has no such converter or cannot convert.
std::u16string DecodeBytes(const char* icu_converter_name, std::string_view bytes,
                           std::string_view where);

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_ICU_CHARSET_H_
