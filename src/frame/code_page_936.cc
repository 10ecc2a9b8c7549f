/*
 * Looks up UTF-16 units in a constant table with an entry for each possible unit, so no range
 * check is needed.
 */
#include "src/frame/code_page_936.h"

namespace vantiquery {
namespace {

constexpr int16_t kTable[65536] = {
#include "code_page_936_table.inc"
};

}  // namespace

int16_t AnsiCode(char16_t unit) { return kTable[unit]; }

std::string EncodeCodePage936(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    const int code = kTable[unit];
    if (code >= 0) {
      bytes.push_back(static_cast<char>(code));
    } else {
      // Adding 65536 undoes the signed form: -10544 becomes 54992, written as lead byte 214, then
      // trail byte 208.
      const int unsigned_code = code + 65536;
      bytes.push_back(static_cast<char>(unsigned_code >> 8));
      bytes.push_back(static_cast<char>(unsigned_code & 0xFF));
    }
  }
  return bytes;
}

}  // namespace vantiquery
