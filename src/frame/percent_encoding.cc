/*
 * Copies or escapes bytes one at a time, as the caller's predicate decides; both append functions
 * share one digit table.
 */
#include "src/frame/percent_encoding.h"

namespace vantiquery {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

bool IsAsciiAlphanumeric(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9');
}

std::string PercentEncode(std::string_view bytes, KeepsByte keep, SpaceAs space) {
  std::string encoded;
  // An escape takes three characters, so this covers the worst case without growth in the loop.
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // Where char is signed, 0xE9 would be negative; unsigned, its high half gives index 14.
    const auto byte = static_cast<unsigned char>(c);
    // Asked before the space rule, so a predicate that keeps spaces overrides kPlus.
    if (keep(byte)) {
      encoded.push_back(c);
    } else if (byte == ' ' && space == SpaceAs::kPlus) {
      encoded.push_back('+');
    } else {
      AppendPercentEscape(encoded, byte);
    }
  }
  return encoded;
}

void AppendPercentEscape(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0xF]);
}

void AppendPercentEscape(std::u16string& out, unsigned char byte) {
  out.push_back(u'%');
  out.push_back(static_cast<char16_t>(kHexDigits[byte >> 4]));
  out.push_back(static_cast<char16_t>(kHexDigits[byte & 0xF]));
}

}  // namespace vantiquery
