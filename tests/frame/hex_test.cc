/*
 * Checks that writing hex digits and reading them back agree, in both letter cases.
 */
#include "src/frame/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace vantiquery {
namespace {

TEST(HexTest, DigitsBothWaysInEitherCase) {
  std::string upper;
  std::u16string lower;
  AppendHex(upper, 0xAB0F, 4);
  AppendHex(lower, 0x9C, 2, HexCase::kLower);
  AppendHex(lower, 0x12345, 4, HexCase::kLower);  // the low four digits only
  EXPECT_EQ(upper, "AB0F");
  EXPECT_EQ(lower, u"9c2345");

  for (unsigned value = 0; value < 16; ++value) {
    EXPECT_EQ(HexValue(static_cast<unsigned char>(HexDigit(value))), static_cast<int>(value));
    EXPECT_EQ(HexValue(static_cast<unsigned char>(HexDigit(value, HexCase::kLower))),
              static_cast<int>(value));
  }
  // Most of these sit right beside a digit range: "/" and ":" around 0 to 9, "@" and "G" around A
  // to F, "`" and "g" around a to f. U+1046 has the low byte 0x46, the letter F, so a reader that
  // cut its argument to one byte would wrongly accept it.
  for (const char32_t not_a_digit : {U'g', U'G', U'/', U':', U'@', U'`', U' ', U'\0', U'\x1046',
                                     U'\xFF26' /* a fullwidth F */}) {
    EXPECT_EQ(HexValue(not_a_digit), -1) << static_cast<uint32_t>(not_a_digit);
  }

  const unsigned char bytes[] = {0x00, 0x7F, 0xA5, 0xFF};
  EXPECT_EQ(HexOfBytes(bytes, sizeof bytes), "007fa5ff");
  EXPECT_EQ(HexOfBytes(bytes, 0), "");
}

}  // namespace
}  // namespace vantiquery
