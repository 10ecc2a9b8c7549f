#include "src/frame/code_page_936.h"

#include <gtest/gtest.h>

namespace vantiquery {
namespace {

TEST(CodePage936Test, CodesOfCharacters) {
  const struct {
    char16_t unit;
    int16_t code;
  } cases[] = {
      {u'a', 97},      {u'\t', 9},       {u'\0', 0},      {u'\x7f', 127},
      {u'中', -10544}, {u'文', -12604},  {u'，', -23636}, {0x20AC, 128},  // euro: 0x80
      {0xF8F5, 255},   {0x00B7, -24156},                                  // middle dot, A1A4
      {0x00E2, 97},  // best fit: a with circumflex is written as "a"
      {0x00AD, 45},  // best fit: soft hyphen is written as "-"
      {0x200B, 63},    {0xFEFF, 63},     {0x2060, 63},    {0xFE0F, 63},  // ignorables
      {0xFFE9, 63},    {0xFFEC, 63},     {0xFFEE, 63},                   // mapped to control bytes
      {0xD800, 63},    {0xDFFF, 63},                                     // lone surrogates
      {0x0E01, 63},    {0xAC00, 63},  // Thai, Hangul: not in the code page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    EXPECT_EQ(AnsiCode(c.unit), c.code);
  }
}

TEST(CodePage936Test, EveryTwoByteCodeHasALeadByteOf0x81OrMore) {
  int two_byte = 0;
  for (int unit = 0; unit < 65536; ++unit) {
    const int code = AnsiCode(static_cast<char16_t>(unit));
    if (code < 0) {
      ++two_byte;
      EXPECT_GE((code + 65536) >> 8, 0x81) << unit;
    } else {
      EXPECT_LE(code, 255) << unit;
    }
  }
  // GBK has 21886 two-byte characters; the best-fit table maps some more onto them.
  EXPECT_GE(two_byte, 21000);
}

TEST(CodePage936Test, EncodesBytes) {
  EXPECT_EQ(EncodeCodePage936(u"a中\xAC00"), std::string("a\xD6\xD0?"));
  EXPECT_EQ(EncodeCodePage936(u""), "");
}

}  // namespace
}  // namespace vantiquery
