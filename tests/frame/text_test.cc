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

TEST(TextTest, UnitsXmlForbidsAreDropped) {
  const struct {
    std::u16string text;
    std::u16string kept;
  } cases[] = {
      {u"plain 中文 <&> \t\r\n", u"plain 中文 <&> \t\r\n"},
      {std::u16string(u"a\0b", 3), u"ab"},
      {u"\x01\x08\x0B\x0C\x1F x", u" x"},
      {u"\xFFFE\xFFFFy\xFFFD", u"y\xFFFD"},
      {u"\U0001F600", u"\U0001F600"},  // a surrogate pair stays
      {u"a\xD800"
       u"b\xDC00"
       u"c\xDBFF",
       u"abc"},  // lone surrogates go
      {u"\xDC00\xD800\xDC00", u"\xD800\xDC00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(WithoutXmlForbiddenUnits(c.text), c.kept);
    EXPECT_EQ(HasXmlForbiddenUnits(c.text), c.text != c.kept);
    EXPECT_FALSE(HasXmlForbiddenUnits(c.kept));
  }
}

}  // namespace
}  // namespace vantiquery
