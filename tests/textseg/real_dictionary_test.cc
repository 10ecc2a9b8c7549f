// The segmentation with the word lists built from jieba's dictionary (Debian's
// python3-jieba), loaded from disk through the real file service.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/word_list_builder.h"
#include "src/frame/text.h"
#include "src/platform/linux_platform.h"
#include "src/textseg/character_utilities.h"
#include "src/textseg/dictionary.h"
#include "tests/fakes/test_host.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

// A plain substring search over one text, sped up by the places of each two-unit piece
// of the text: a search for a needle of two units or more compares the needle with the
// text at every place of its first two units.
class SubstringSearch {
 public:
  explicit SubstringSearch(std::u16string text) : text_(std::move(text)) {
    for (size_t i = 0; i + 1 < text_.size(); ++i) places_[Key(text_[i], text_[i + 1])].push_back(i);
  }
  // REQUIRES: needle.size() >= 2.
  bool Contains(std::u16string_view needle) const {
    const auto places = places_.find(Key(needle[0], needle[1]));
    if (places == places_.end()) return false;
    for (const size_t at : places->second) {
      if (std::u16string_view(text_).substr(at, needle.size()) == needle) return true;
    }
    return false;
  }

 private:
  static uint32_t Key(char16_t first, char16_t second) {
    return (static_cast<uint32_t>(first) << 16) | second;
  }

  std::u16string text_;
  std::unordered_map<uint32_t, std::vector<size_t>> places_;
};

class RealDictionaryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TestFolder>();  // for the whole suite
    std::ifstream dictionary(VANTIQUERY_JIEBA_DICTIONARY, std::ios::binary);
    ASSERT_TRUE(dictionary) << "cannot read " << VANTIQUERY_JIEBA_DICTIONARY
                            << " (python3-jieba: scripts/install-deps.sh installs it)";
    lists_ = std::make_unique<WordLists>(BuildWordLists(dictionary));
    ASSERT_TRUE(WriteWordLists(*lists_, *folder_ / "wordlists").ok());
  }
  static void TearDownTestSuite() {
    lists_.reset();
    folder_.reset();
  }

  RealDictionaryTest() {
    RegisterLinuxHostServices(host_.registry(), PlatformConfig{"/nonexistent"});
    host_.SetWordListFolder(*folder_ / "wordlists");
    segmentation_ = host_.Create(u"Vantiquery.WordSegmentation");
  }

  std::u16string Segment(std::u16string_view text) {
    return TestHost::Call(*segmentation_, u"WordSegmentation", {ScriptValue(text)}).ToText();
  }

  static std::unique_ptr<TestFolder> folder_;
  static std::unique_ptr<WordLists> lists_;
  TestHost host_;
  std::shared_ptr<Component> segmentation_;
};

std::unique_ptr<TestFolder> RealDictionaryTest::folder_;
std::unique_ptr<WordLists> RealDictionaryTest::lists_;

TEST_F(RealDictionaryTest, EveryListIsBigEnoughToBeLoaded) {
  size_t words = 0;
  for (size_t letter = 0; letter < kWordListCount; ++letter) {
    SCOPED_TRACE(std::string(1, static_cast<char>(kWordListLetters[letter])));
    EXPECT_GT(lists_->bytes[letter].size(), static_cast<size_t>(kLargestIgnoredWordList));
    words += lists_->words[letter];
  }
  // jieba's 349,046 entries, less those whose first character has no initial.
  EXPECT_GT(words, 300000u);
  EXPECT_EQ(words + lists_->outside_gbk + lists_->without_initial + lists_->repeated,
            lists_->entries);
}

TEST_F(RealDictionaryTest, TheIndexAgreesWithTheSubstringSearchOnEveryPair) {
  Segment(u"");  // loads the lists into the store
  const ScriptValue stored = host_.application().Get(kDictionaryIndexName);
  ASSERT_TRUE(stored.is_object());
  const auto index = std::dynamic_pointer_cast<const DictionaryIndex>(stored.object());
  ASSERT_NE(index, nullptr);

  // Every pair of neighbouring ideographs anywhere in the lists, and pairs made at random,
  // looked up both ways: the index, and a search of "pair," in the whole text of the first
  // ideograph's letter, as the store holds it.
  std::map<char16_t, SubstringSearch> texts;
  std::vector<std::array<char16_t, 2>> pairs;
  for (const char16_t letter : kWordListLetters) {
    const std::u16string text = host_.application().Get(DictionaryEntryName(letter)).ToText();
    texts.emplace(letter, SubstringSearch(text));
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (IsDoubleByte(text[i]) && IsDoubleByte(text[i + 1]))
        pairs.push_back({text[i], text[i + 1]});
    }
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> ideograph(0x4E00, 0x9FA5);
  for (int i = 0; i < 20000; ++i) {
    pairs.push_back(
        {static_cast<char16_t>(ideograph(random)), static_cast<char16_t>(ideograph(random))});
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  size_t found = 0;
  size_t mismatches = 0;
  for (const auto& [first, second] : pairs) {
    const char16_t initial = PinyinInitial(first);
    const char16_t needle[] = {first, second, u','};
    const bool searched = initial != 0 && texts.at(initial).Contains({needle, 3});
    const bool indexed = index->Contains(first, second);
    if (searched != indexed && ++mismatches <= 10) {
      ADD_FAILURE() << Utf16ToUtf8(std::u16string{first, second}) << ": search " << searched
                    << ", index " << indexed;
    }
    found += searched;
  }
  EXPECT_EQ(mismatches, 0u);
  // Both answers occur many times over, so the agreement is no accident.
  EXPECT_GT(found, 100000u);
  EXPECT_GT(pairs.size() - found, 100000u);
}

// Sentences checked by eye: the known two-character words are set apart, in the order
// the pairs are found, so an earlier word takes a character a later one would need
// (的确 before 实在 leaves 确实 and 在理 unmarked).
TEST_F(RealDictionaryTest, RealSentences) {
  const struct {
    std::u16string_view text;
    std::u16string_view segmented;
  } cases[] = {
      {u"我们今天在北京大学学习中文分词技术，效果很好。",
       u" 我们 今天 在 北京 大学 学习 中文 分词 技术 效果 很好"},
      {u"中华人民共和国成立于一九四九年。", u" 中华 人民 共和 国 成立 于 一九 四九 年"},
      {u"搜索引擎把网页的内容保存在索引数据库中",
       u" 搜索 引擎 把 网页 的 内容 保存 在 索引 数据 库中"},
      {u"这个软件包可以在Debian系统上安装和使用",
       u" 这个 软件 包 可以 在Debian 系统 上 安装 和 使用 "},
      {u"研究生命起源是一个重要的科学问题", u" 研究 生命 起源 是一 个 重要 的 科学 问题 "},
      {u"他说的确实在理", u"他说 的确 实在 理"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(Segment(c.text), c.segmented);
  }
}

}  // namespace
}  // namespace vantiquery
