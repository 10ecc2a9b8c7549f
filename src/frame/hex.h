// Hexadecimal digits: the one table of them, for every writer and reader of hexadecimal
// text (the keyword's hexadecimal form, percent escapes, JSON and log escapes, keys).
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_FRAME_HEX_H_
#define VANTIQUERY_FRAME_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantiquery {

enum class HexCase { kUpper, kLower };

// The digit of `value` (0 to 15; only its low four bits count).
char HexDigit(unsigned value, HexCase letters = HexCase::kUpper);

// The value of a hexadecimal digit in either case, or -1 for any other unit.
int HexValue(char32_t unit);

// Appends the low `digits` digits of `value` to `out`, the most significant first.
template <typename String>
void AppendHex(String& out, uint32_t value, int digits, HexCase letters = HexCase::kUpper) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(static_cast<typename String::value_type>(HexDigit(value >> shift, letters)));
  }
}

// `size` bytes at `bytes` as pairs of lower-case digits.
std::string HexOfBytes(const unsigned char* bytes, size_t size);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_HEX_H_
