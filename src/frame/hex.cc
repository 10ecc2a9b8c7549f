#include "src/frame/hex.h"

namespace vantiquery {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

char HexDigit(unsigned value, HexCase letters) {
  const char digit = kDigits[value & 0xF];
  // A letter's lower case is its upper case with bit 5 set; a digit has it set already.
  return letters == HexCase::kLower ? static_cast<char>(digit | 0x20) : digit;
}

int HexValue(char32_t unit) {
  if (unit >= U'0' && unit <= U'9') return static_cast<int>(unit - U'0');
  const char32_t lower = unit | 0x20;
  if (lower >= U'a' && lower <= U'f') return static_cast<int>(lower - U'a' + 10);
  return -1;
}

std::string HexOfBytes(const unsigned char* bytes, size_t size) {
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) AppendHex(hex, bytes[i], 2, HexCase::kLower);
  return hex;
}

}  // namespace vantiquery
