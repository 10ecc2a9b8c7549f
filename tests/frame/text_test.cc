#include "src/frame/text.h"

#include <gtest/gtest.h>

namespace vantiquery {
namespace {

TEST(TextTest, Utf8RoundTripAndMalformedInput) {
  EXPECT_EQ(Utf8ToUtf16("a中\xF0\x9F\x98\x80"), u"a中\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"a中\U0001F600"), "a中\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\xFFFD"
            u"b");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\xFFFD");        // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\xFFFD\xFFFD");  // overlong form
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\xFFFD");    // encoded surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
}

TEST(TextTest, ReplaceAllIsLeftToRightAndNotOverlapping) {
  EXPECT_EQ(ReplaceAll(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_EQ(ReplaceAll(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(ReplaceAll(u"x[keyword]y[keyword]", u"[keyword]", u"k"), u"xkyk");
}

TEST(TextTest, AsciiCaseOnly) {
  EXPECT_EQ(AsciiLower(u"ABC Ä"), u"abc Ä");
  EXPECT_TRUE(EqualsIgnoringAsciiCase(u"KeywordEncode", u"KEYWORDENCODE"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"Ä", u"ä"));
}

}  // namespace
}  // namespace vantiquery
