// AnsiCode: the code of one UTF-16 code unit in code page 936 (GBK), as a signed
// 16-bit number.
//
//   one byte b                  -> b (0..255)
//   two bytes, lead L, trail T  -> L * 256 + T - 65536 (negative)
//   not representable           -> 63, the code of "?" (lone surrogates included)
//
// The values match Windows' code page 936 with its best-fit mappings, so that keyword
// codes and hexadecimal keyword forms already stored stay valid. The table is constant
// data generated at build time.
//
// Thread-safety: pure functions over constant data.

#ifndef VANTIQUERY_FRAME_CODE_PAGE_936_H_
#define VANTIQUERY_FRAME_CODE_PAGE_936_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vantiquery {

int16_t AnsiCode(char16_t unit);

// The code page 936 bytes of a text, one or two per unit ("?" for units without a code).
std::string EncodeCodePage936(std::u16string_view text);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_CODE_PAGE_936_H_
