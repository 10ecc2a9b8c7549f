/*
 * Pins the functions that sort and reshape Chinese text by code page 936 codes and by fixed
 * character ranges. Most tests call them directly and compare whole results, with the edges of
 * each table or limit among the rows. The last test reaches the same work by method name on the
 * script object, where a missing result turns into an empty value or a script error.
 */
#include "src/textseg/character_utilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/frame/code_page_936.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// A unit whose table code (AnsiCode + 65536) is `code`.
char16_t UnitOfCode(int code) {
  // The counter is an int because a char16_t would wrap from 65535 to 0 and the loop could run
  // forever. The lowest unit that matches is returned.
  for (int unit = 0; unit < 65536; ++unit) {
    // A double-byte code comes from AnsiCode as a negative number, and the sum restores it: 0xB0A1
    // is 45217, which AnsiCode gives as -20319.
    if (AnsiCode(static_cast<char16_t>(unit)) + 65536 == code) return static_cast<char16_t>(unit);
  }
  ADD_FAILURE() << "no unit has the code " << std::hex << code;
  return 0;
}

std::string Trace(std::u16string_view text) { return Utf16ToUtf8(text); }

// Checking both ends of each row pins the boundaries from either side: 0xB0C4 is still A and
// 0xB0C5 is already B. I, U and V have no row, as no pinyin syllable begins with them.
TEST(PinyinInitialTest, EveryRowOfTheTableFromFirstToLastCode) {
  // The rows as the table gives them; each row starts one code after the one before.
  const struct {
    char16_t initial;
    int first;
    int last;
  } rows[] = {
      {u'A', 0xB0A1, 0xB0C4}, {u'B', 0xB0C5, 0xB2C0}, {u'C', 0xB2C1, 0xB4ED},
      {u'D', 0xB4EE, 0xB6E9}, {u'E', 0xB6EA, 0xB7A1}, {u'F', 0xB7A2, 0xB8C0},
      {u'G', 0xB8C1, 0xB9FD}, {u'H', 0xB9FE, 0xBBF6}, {u'J', 0xBBF7, 0xBFA5},
      {u'K', 0xBFA6, 0xC0AB}, {u'L', 0xC0AC, 0xC2E7}, {u'M', 0xC2E8, 0xC4C2},
      {u'N', 0xC4C3, 0xC5B5}, {u'O', 0xC5B6, 0xC5BD}, {u'P', 0xC5BE, 0xC6D9},
      {u'Q', 0xC6DA, 0xC8BA}, {u'R', 0xC8BB, 0xC8F5}, {u'S', 0xC8F6, 0xCBF9},
      {u'T', 0xCBFA, 0xCDD9}, {u'W', 0xCDDA, 0xCEF3}, {u'X', 0xCEF4, 0xD1B8},
      {u'Y', 0xD1B9, 0xD4D0}, {u'Z', 0xD4D1, 0xF351},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(1, static_cast<char>(row.initial)));
    EXPECT_EQ(PinyinInitial(UnitOfCode(row.first)), row.initial);
    EXPECT_EQ(PinyinInitial(UnitOfCode(row.last)), row.initial);
  }
}

// The Z row runs past level 1 of GB 2312, which is ordered by pinyin, into level 2, which is
// ordered by radical. A level 2 character within the row therefore gives Z whatever its reading.
TEST(PinyinInitialTest, EdgesOfTheTable) {
  const struct {
    const char* label;
    char16_t unit;
    char16_t initial;  // 0: none
  } cases[] = {
      {"B0A1, the first code", UnitOfCode(0xB0A1), u'A'},
      {"B0A0, just below it", UnitOfCode(0xB0A0), 0},
      {"B0C4, the last A", UnitOfCode(0xB0C4), u'A'},
      {"B0C5, the first B", UnitOfCode(0xB0C5), u'B'},
      {"D7F9, the last of GB 2312 level 1", UnitOfCode(0xD7F9), u'Z'},
      {"D8A1, the first of level 2", UnitOfCode(0xD8A1), u'Z'},
      {"F351, the last Z", UnitOfCode(0xF351), u'Z'},
      {"F352, past the table", UnitOfCode(0xF352), 0},
      {"an ASCII letter", u'a', 0},
      {"a digit", u'7', 0},
      {"a lone surrogate", 0xD800, 0},
      {"a character outside code page 936", 0x0E01, 0},
      {"啊 (B0A1)", u'啊', u'A'},
      {"中", u'中', u'Z'},
      {"文", u'文', u'W'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PinyinInitial(c.unit), c.initial);
  }
}

// The range is the one the filter keeps, as the dropped neighbours U+4DFF and U+9FA6 in the
// filtration test show, so the two have to change together.
TEST(CharacterUtilitiesTest, EveryKeptIdeographIsDoubleByte) {
  // The segmentation takes the double-byte units of a filtered text to be exactly its
  // ideographs.
  for (char16_t unit = 0x4E00; unit <= 0x9FA5; ++unit) {
    ASSERT_TRUE(IsDoubleByte(unit)) << std::hex << static_cast<int>(unit);
  }
}

// Kept are ASCII letters, digits and white space and the ideographs U+4E00 to U+9FA5. Other units
// go without a space in their place, so a,b.c;d becomes abcd.
TEST(CharacterUtilitiesTest, FiltrationText) {
  const struct {
    std::u16string_view text;
    std::u16string_view filtered;
  } cases[] = {
      {u"abc XYZ 0189", u"abc XYZ 0189"},
      {u"a,b.c;d", u"abcd"},
      {u"中文，标点。！", u"中文标点"},
      {u"\t\n\v\f\r ", u"\t\n\v\f\r "},
      {u"\u4DFF\u4E00\u9FA5\u9FA6", u"\u4E00\u9FA5"},
      {u"ＡＢＣ１２３", u""},          // full-width letters and digits
      {u"\u00A0\u3000\u2028x", u"x"},  // no-break, ideographic and line-separator spaces
      {u"\u212A\u017F", u""},          // Kelvin sign and long s are not letters here
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Trace(c.text));
    EXPECT_EQ(FiltrationText(c.text), c.filtered);
  }
}

// Longer runs are taken in pieces of up to 128, and each piece of two or more becomes one space. A
// single blank left over stays what it was: 129 gives a space and the tab, while 130 splits into
// 128 and 2 and gives two spaces.
TEST(CharacterUtilitiesTest, FormatBlankCollapsesRunsOfTwoTo128) {
  const auto spaces = [](size_t n) { return std::u16string(n, u' '); };
  const struct {
    const char* label;
    std::u16string text;
    std::u16string collapsed;
  } cases[] = {
      {"three spaces", u"a   b", u"a b"},
      {"tab and line feed", u"a\t\nb", u"a b"},
      {"a lone tab stays", u"a\tb", u"a\tb"},
      {"a lone line feed stays", u"\n", u"\n"},
      {"ends are kept", u"  a  ", u" a "},
      {"128 blanks", spaces(128), u" "},
      {"129: one space and the last blank", spaces(128) + u"\t", u" \t"},
      {"130", spaces(130), u"  "},
      {"256", spaces(256), u"  "},
      {"257", spaces(256) + u"\n", u"  \n"},
      {"vertical tab and form feed", u"x\v\fy", u"x y"},
      {"no-break space is no blank", u"x\u00A0\u00A0y", u"x\u00A0\u00A0y"},
      {"empty", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FormatBlank(c.text), c.collapsed);
  }
}

// The choice is by width in code page 936 and not by the filter's ranges, so full-width
// punctuation stays.
TEST(CharacterUtilitiesTest, DistillCNKeepsTheDoubleByteCharacters) {
  EXPECT_EQ(DistillCN(u"a中b文c"), u"中文");
  EXPECT_EQ(DistillCN(u"abc 123"), u"");
  EXPECT_EQ(DistillCN(u""), u"");
  EXPECT_EQ(DistillCN(u"，。丂"), u"，。丂");  // double-byte, though not kept by the filter
}

// An ideograph starts a pair with the unit after it, and the last one in a list stands alone: 中文字
// gives 中文, 文字 and 字. No value, for a text without double-byte units, is distinct from the empty
// text that a single ideograph gives.
TEST(CharacterUtilitiesTest, BigramSegmentation) {
  const struct {
    const char* label;
    std::u16string_view text;
    std::optional<std::u16string_view> pairs;
  } cases[] = {
      {"three ideographs", u"中文字", u"中文,文字,字"},
      {"two ideographs", u"中文", u"中文,文"},
      {"one ideograph", u"中", u""},
      {"a single-byte unit ends the pair before it", u"中a文", u"中a,文"},
      {"a single-byte unit at the end", u"中文a", u"中文,文"},
      {"the last ideograph pairs with the list's start", u"a中", u""},
      {"no double-byte unit", u"abc", std::nullopt},
      {"the empty text", u"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(BigramSegmentation(c.text), c.pairs);
  }
}

TEST(CharacterUtilitiesTest, MethodsOfTheClass) {
  TestHost host;
  // The character utilities need no page.
  auto segmentation = host.Create(u"Vantiquery.WordSegmentation", /*attach=*/false);
  const auto call = [&](std::u16string_view method, ScriptValue arg) {
    return TestHost::Call(*segmentation, method, {std::move(arg)});
  };
  EXPECT_EQ(call(u"GetPinYin", ScriptValue(u"中文")).text(), u"Z");
  // Only the first character counts, so the ideograph after the letter does not help.
  EXPECT_TRUE(call(u"GetPinYin", ScriptValue(u"a中")).is_empty());
  EXPECT_EQ(call(u"FiltrationText", ScriptValue(u"a,b 中。")).text(), u"ab 中");
  EXPECT_EQ(call(u"FormatBlank", ScriptValue(u"a \t b")).text(), u"a b");
  EXPECT_EQ(call(u"DistillCN", ScriptValue(u"a中b")).text(), u"中");
  EXPECT_EQ(call(u"BigramSegmentation", ScriptValue(u"中文字")).text(), u"中文,文字,字");
  // An empty value is taken as the empty text, and a number as its digits.
  EXPECT_EQ(call(u"FiltrationText", ScriptValue()).text(), u"");
  EXPECT_EQ(call(u"FormatBlank", ScriptValue(12)).text(), u"12");

  EXPECT_THAT([&] { call(u"GetPinYin", ScriptValue(u"")); },
              ThrowsScriptError(kInvalidProcedureCall, HasSubstr("no first character")));
  EXPECT_THAT([&] { call(u"GetPinYin", ScriptValue()); }, ThrowsScriptError(kInvalidProcedureCall));
  // The missing result of BigramSegmentation reaches the script as an error.
  EXPECT_THAT([&] { call(u"BigramSegmentation", ScriptValue(u"abc")); },
              ThrowsScriptError(kInvalidProcedureCall, HasSubstr("no double-byte character")));
  EXPECT_THAT([&] { call(u"BigramSegmentation", ScriptValue(u"")); },
              ThrowsScriptError(kInvalidProcedureCall));
  // Null is refused by all five methods, unlike the empty value, which FiltrationText accepts
  // above.
  for (std::u16string_view method :
       {u"GetPinYin", u"FiltrationText", u"FormatBlank", u"DistillCN", u"BigramSegmentation"}) {
    SCOPED_TRACE(Trace(method));
    EXPECT_THAT([&] { call(method, ScriptValue::Null()); }, ThrowsScriptError(kInvalidUseOfNull));
  }
}

}  // namespace
}  // namespace vantiquery
