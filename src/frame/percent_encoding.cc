#include "src/frame/percent_encoding.h"

#include "src/frame/hex.h"

namespace vantiquery {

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
  AppendHex(out, byte, 2);
}

void AppendPercentEscape(std::u16string& out, unsigned char byte) {
  out.push_back(u'%');
  AppendHex(out, byte, 2);
}

}  // namespace vantiquery
