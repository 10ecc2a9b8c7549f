#include "src/frame/keyword_forms.h"
#include "src/frame/text.h"

#include <gtest/gtest.h>

namespace vantiquery {
namespace {

TEST(KeywordEncodeTest, Examples) {
  const struct {
    std::u16string keyword;
    std::u16string code;
  } cases[] = {
      {u"abc", u"947181"},           // D = "979899"
      {u"ABC", u"947181"},           // case folded
      {u"acb", u"947181"},           // D = "979998": same characters, counts and order
      {u"中文", u"-2120251432161"},  // D = "-10544-12604"
      {u"", u""},
      {u"a", u"9171"},
      {u"\x200B", u"6131"},  // no code: 63
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.keyword));
    EXPECT_EQ(KeywordEncode(c.keyword), c.code);
  }
}

TEST(KeywordEncodeTest, CutsAfterFiftyCharactersEvenInsideACount) {
  // Every Chinese character adds "-" and five digits to D, so the counts grow into the
  // thousands and the code passes 50 characters.
  std::u16string keyword;
  for (char16_t unit = 0x4E00; unit < 0x4E00 + 3000; ++unit) keyword.push_back(unit);
  const std::u16string code = KeywordEncode(keyword);
  ASSERT_EQ(code.size(), 50u);
  EXPECT_EQ(code[0], u'-');
  EXPECT_EQ(code.substr(1, 4), u"3000");  // 3000 characters, one "-" each
  for (const char16_t c : code) EXPECT_TRUE(c == u'-' || (c >= u'0' && c <= u'9'));
  // The 51st character existed and was dropped: a longer keyword gives the same prefix.
  std::u16string longer = keyword + u"丁";
  EXPECT_EQ(KeywordEncode(longer).size(), 50u);
}

TEST(EnKeywordTest, Examples) {
  const struct {
    std::u16string keyword;
    std::u16string hex;
  } cases[] = {
      {u"a b", u"006100200062"}, {u"中文", u"D6D0CEC4"}, {u"A", u"0041"},
      {u"\t", u"0009"},          {u"\xAC00", u"003F"},   {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.hex));
    EXPECT_EQ(EnKeyword(c.keyword), c.hex);
  }
}

TEST(FiltrationKeywordTest, Examples) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"  a  (b)  ", u"a b"},      {u"x'y", u"xy"},
      {u"a.b,c;d", u"abcd"},        {u"a ( b", u"a  b"},       // the pair made by a removal stays
      {u"a   b", u"a  b"},                                     // three spaces become two
      {u"a    b", u"a  b"},                                    // four become two
      {u"\"#%'()*,.;<=>[]", u""},   {u"\ta b\t", u"\ta b\t"},  // only U+0020 is trimmed
      {u"中文 搜索", u"中文 搜索"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.in));
    EXPECT_EQ(FiltrationKeyword(c.in), c.out);
  }
}

}  // namespace
}  // namespace vantiquery
