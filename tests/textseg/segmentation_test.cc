#include "src/textseg/segmentation.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/frame/text.h"
#include "src/platform/pcre2_regex.h"
#include "src/textseg/character_utilities.h"
#include "src/textseg/dictionary.h"
#include "tests/fakes/literal_segmentation.h"

namespace vantiquery {
namespace {

// A dictionary whose letter texts are given: the index the library builds from them.
struct TestDictionary {
  std::map<char16_t, std::u16string> texts;
  std::shared_ptr<const DictionaryIndex> index;
};

TestDictionary FromTexts(std::map<char16_t, std::u16string> texts) {
  std::shared_ptr<const DictionaryIndex> index = std::make_shared<DictionaryIndex>();
  for (const auto& [letter, text] : texts) {
    index = index->With(letter, std::make_shared<const WordPairSet>(letter, text));
  }
  return {std::move(texts), std::move(index)};
}

// Each word followed by "," in the text of its first character's initial.
TestDictionary FromWords(const std::vector<std::u16string>& words) {
  std::map<char16_t, std::u16string> texts;
  for (const std::u16string& word : words) {
    if (const char16_t initial = PinyinInitial(word.front())) texts[initial] += word + u",";
  }
  return FromTexts(std::move(texts));
}

std::string Trace(std::u16string_view text) { return Utf16ToUtf8(text); }

TEST(SegmentWordsTest, TheWorkedExample) {
  // x, five ideographs c1 ... c5 and y; the dictionary holds c1c2 and c3c4.
  const TestDictionary dictionary = FromWords({u"中文", u"分词"});
  EXPECT_EQ(SegmentWords(u"x中文分词法y", *dictionary.index), u"x 中文 分词 法y");
}

TEST(SegmentWordsTest, EdgeCases) {
  const TestDictionary dictionary =
      FromWords({u"中文", u"文字", u"东方大地", u"啊啊", u"北京", u"大学"});
  const std::u16string long_text = std::u16string(199, u'a') + u"北京";
  const struct {
    const char* label;
    std::u16string text;
    std::u16string segmented;
  } cases[] = {
      {"only ASCII letters and digits", u"ab  cd\t\t12 \n x\ty", u"ab cd 12 x\ty"},
      {"punctuation and wide characters go", u"中文，ＡＢ。㐀中文", u" 中文 中文 "},
      {"a pair found twice gets spaces twice", u"中文中文", u" 中文 中文 "},
      {"an overlapping word no longer matches", u"中文字", u" 中文 字"},
      {"the end of a longer entry counts", u"大地", u" 大地 "},
      {"not neighbours in the text", u"中 文", u"中 文"},
      {"separated by a letter", u"中a文", u"中a文"},
      {"one ideograph", u"字", u"字"},
      {"a pair of one character twice, three times", u"啊啊啊", u" 啊啊 啊"},
      {"a pair of one character twice, four times", u"啊啊啊啊", u" 啊啊 啊啊 "},
      {"cut after 200 units", long_text, std::u16string(199, u'a') + u"北"},
      {"the empty text", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SegmentWords(c.text, *dictionary.index), c.segmented);
  }
}

TEST(SegmentWordsTest, ManyRepeatsOfAWord) {
  // 中文 is found 100 times, so each of its replacements puts spaces around all 100
  // places: 200 spaces between two places, 100 at the ends. FormatBlank makes two spaces
  // of 200 (128 + 72) and one of 100. Units after the 200th never arrive, and the result
  // is longer than 200.
  const TestDictionary dictionary = FromWords({u"中文"});
  std::u16string text;
  for (int i = 0; i < 100; ++i) text += u"中文";
  std::u16string expected = u" 中文";
  for (int i = 1; i < 100; ++i) expected += u"  中文";
  expected += u" ";
  EXPECT_EQ(SegmentWords(text + u"中文", *dictionary.index), expected);
}

TEST(FindWordPairsTest, PiecesOfTwoUnitsFoundInTheirLetter) {
  // "大地" is filed under Z by mistake: it is looked up under D only.
  const TestDictionary dictionary = FromTexts({{u'Z', u"中文,大地,"}, {u'D', u"东方,"}});
  const struct {
    std::u16string_view list;
    std::u16string_view found;
  } cases[] = {
      {u"中文,文字,字", u"中文,"},
      {u"中文,中文", u"中文,中文,"},
      {u"大地,东方,方", u"东方,"},
      {u"中,中文字,,", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Trace(c.list));
    EXPECT_EQ(FindWordPairs(c.list, *dictionary.index), c.found);
  }
}

TEST(WordPairSetTest, PairsBeforeEveryCommaOfTheLetter) {
  const WordPairSet pairs(u'Z', u"中文,张灯结彩,中文字,z中,,中,");
  EXPECT_TRUE(pairs.Contains(u'中', u'文'));
  EXPECT_FALSE(pairs.Contains(u'文', u'字'));  // 文 is W: kept out of Z's set
  EXPECT_FALSE(pairs.Contains(u'结', u'彩'));  // 结 is J
  EXPECT_FALSE(pairs.Contains(u'z', u'中'));
  EXPECT_FALSE(pairs.Contains(u'张', u'灯'));  // not before a comma
  EXPECT_TRUE(pairs.Contains(u'中', u','));    // from ",,", though no lookup asks for it
  EXPECT_EQ(pairs.size(), 2u);
  EXPECT_EQ(WordPairSet(u'A', u"").size(), 0u);
  EXPECT_FALSE(WordPairSet(u'A', u"").Contains(u'啊', u'啊'));
}

// The worst texts for the replacements: one pair found at every place, up to 199 times.
TEST(SegmentWordsTest, RunsOfOnePairAgreeWithTheStepsDoneOneByOne) {
  const std::shared_ptr<const RegexEngine> engine = MakePcre2RegexEngine();
  const TestDictionary dictionary = FromWords({u"啊啊", u"中文", u"文中"});
  const LiteralSegmentation literal(*engine, dictionary.texts);
  for (const std::u16string_view unit : {u"啊", u"中文", u"中文 "}) {
    for (size_t count = 1; count <= 210; count += 11) {
      std::u16string text;
      for (size_t i = 0; i < count; ++i) text += unit;
      SCOPED_TRACE(Trace(unit) + " x" + std::to_string(count));
      EXPECT_EQ(SegmentWords(text, *dictionary.index), literal.WordSegmentation(text));
    }
  }
}

// The one-pass segmentation against the steps done one after the other on texts, on
// random texts over a few characters, so that pairs repeat, overlap and run into each
// other, with random dictionaries.
TEST(SegmentWordsTest, AgreesWithTheStepsDoneOneByOne) {
  const std::shared_ptr<const RegexEngine> engine = MakePcre2RegexEngine();
  // Ideographs of a few initials (啊 and 爱 A, 大 and 地 D, 中 and 字 Z, 文 W), one
  // without an initial (丂), and what the filter removes or keeps around them.
  const std::u16string ideographs = u"啊爱大地中字文丂";
  const std::u16string others = u"ab1 \t，。㐀";
  std::mt19937 random(61);
  const auto pick = [&](const std::u16string& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  for (int round = 0; round < 250; ++round) {
    // A dictionary of random words, most filed under their initial, some not.
    std::map<char16_t, std::u16string> texts;
    const int words = std::uniform_int_distribution<int>(0, 12)(random);
    for (int w = 0; w < words; ++w) {
      std::u16string word;
      const int length = std::uniform_int_distribution<int>(1, 4)(random);
      for (int i = 0; i < length; ++i) word += pick(ideographs);
      char16_t letter = PinyinInitial(word.front());
      if (letter == 0 || chance(15)) letter = pick(u"ADZW");
      texts[letter] += word + (chance(90) ? u"," : u"");
    }
    const TestDictionary dictionary = FromTexts(texts);
    const LiteralSegmentation literal(*engine, texts);

    for (int t = 0; t < 20; ++t) {
      std::u16string text;
      const int length = std::uniform_int_distribution<int>(0, 230)(random);
      for (int i = 0; i < length; ++i) text += chance(75) ? pick(ideographs) : pick(others);
      SCOPED_TRACE(Trace(text));
      ASSERT_EQ(SegmentWords(text, *dictionary.index), literal.WordSegmentation(text));
      const std::optional<std::u16string> pairs = BigramSegmentation(text);
      ASSERT_EQ(pairs, LiteralSegmentation::BigramSegmentation(text));
      ASSERT_EQ(DistillCN(text), LiteralSegmentation::DistillCN(text));
      if (pairs) {
        ASSERT_EQ(FindWordPairs(*pairs, *dictionary.index), literal.WordAnalysis(*pairs));
      }
    }
  }
}

}  // namespace
}  // namespace vantiquery
