/*
 * Checks UrlEncode against a table of exact results in code pages 936 and 65001.
 */
#include "host/encoding/url_encode.h"
#include "src/frame/text.h"

#include <gtest/gtest.h>

namespace vantiquery {
namespace {

TEST(UrlEncodeTest, BothCodePages) {
  const struct {
    std::u16string text;
    int32_t code_page;
    // Escapes are one %XX per byte in uppercase hex: 中 is D6 D0 in 936 but E4 B8 AD in 65001.
    std::u16string encoded;
  } cases[] = {
      {u"a b", 936, u"a+b"},
      {u"中文", 936, u"%D6%D0%CE%C4"},
      {u"中文", 65001, u"%E4%B8%AD%E6%96%87"},
      {u"a-b_c.d~", 936, u"a%2Db%5Fc%2Ed%7E"},
      {u"&=?/%+", 65001, u"%26%3D%3F%2F%25%2B"},
      {u"\xAC00", 936, u"%3F"},  // no code in 936: "?"
      {u"\xAC00", 65001, u"%EA%B0%80"},
      {std::u16string(1, 0xD800), 65001, u"%EF%BF%BD"},
      {u"丂", 936, u"%81%40"},  // trail byte in the ASCII range
      {u"", 936, u""},
  };
  for (const auto& c : cases) {
    // The encoded form labels the case because it is plain ASCII even where the text is a lone
    // surrogate.
    SCOPED_TRACE(Utf16ToUtf8(c.encoded));
    EXPECT_EQ(UrlEncode(c.text, c.code_page), c.encoded);
  }
}

}  // namespace
}  // namespace vantiquery
