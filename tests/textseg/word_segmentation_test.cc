// The class WordSegmentation over a page: the word lists read through the file service,
// the dictionary cache in the application store, and the failures of a load.

#include "src/textseg/word_segmentation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/textseg/dictionary.h"
#include "tests/fakes/memory_file_system.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"
#include "tests/fakes/word_list_files.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

constexpr char kWindowsLists[] = "C:/Windows/system32/Vantilex";
constexpr char kSiteLists[] = "/srv/site/wordlists";

// The words of the fixture: 中文 and 分词 (Z, F), 北京 and 大学 (B, D), 啊啊 (A).
const std::vector<std::u16string> kWords = {u"中文", u"分词", u"北京", u"大学", u"啊啊"};

class WordSegmentationTest : public ::testing::Test {
 protected:
  WordSegmentationTest() {
    host_.registry().Register(u"Scripting.FileSystemObject",
                              [files = files_] { return std::shared_ptr<ScriptObject>(files); });
  }

  // Writes the lists of `words` into `folder` of the file service.
  void PutWordLists(const std::string& folder, const std::vector<std::u16string>& words) {
    for (const auto& [letter, bytes] : WordListFiles(words)) PutList(folder, letter, bytes);
  }
  void PutList(const std::string& folder, char16_t letter, std::string bytes) {
    files_->SetFile(folder + "/" + WordListFileName(letter), std::move(bytes));
  }

  ScriptValue Call(std::u16string_view method, ScriptValue arg) {
    if (segmentation_ == nullptr) segmentation_ = host_.Create(u"Vantiquery.WordSegmentation");
    return TestHost::Call(*segmentation_, method, {std::move(arg)});
  }
  std::u16string Segment(std::u16string_view text) {
    return Call(u"WordSegmentation", ScriptValue(text)).ToText();
  }

  ScriptValue Stored(char16_t letter) {
    return host_.application().Get(DictionaryEntryName(letter));
  }

  std::shared_ptr<MemoryFileSystem> files_ = std::make_shared<MemoryFileSystem>("C:/Windows");
  TestHost host_;
  std::shared_ptr<Component> segmentation_;
};

TEST_F(WordSegmentationTest, ReadsTheListsBelowTheWindowsFolderWhenTheSiteNamesNone) {
  PutWordLists(kWindowsLists, kWords);

  EXPECT_EQ(Segment(u"我们在北京大学学习中文分词。"), u"我们在 北京 大学 学习 中文 分词 ");

  // The whole text of every list is in the store under "Dictionary" + letter.
  for (const char16_t letter : kWordListLetters) {
    SCOPED_TRACE(std::string(1, static_cast<char>(letter)));
    const std::string bytes =
        *files_->FileBytes(std::string(kWindowsLists) + "/" + WordListFileName(letter));
    EXPECT_EQ(Stored(letter).ToText(), files_->ReadAnsiTextFile(std::string(kWindowsLists) + "/" +
                                                                WordListFileName(letter)));
    EXPECT_GT(bytes.size(), 1000u);
  }
  EXPECT_TRUE(host_.application().Get(kDictionaryIndexName).is_object());
}

TEST_F(WordSegmentationTest, ReadsTheSiteFolderWhenTheSiteNamesOne) {
  PutWordLists(kSiteLists, kWords);
  PutWordLists(kWindowsLists, {});  // present, but not read
  host_.SetWordListFolder(kSiteLists);

  EXPECT_EQ(Segment(u"中文分词"), u" 中文 分词 ");
}

TEST_F(WordSegmentationTest, MissingListsNameTheFileAndTheFolder) {
  host_.SetWordListFolder(kSiteLists);
  EXPECT_THAT([&] { Segment(u"中文"); },
              ThrowsScriptError(kFileNotFound,
                                AllOf(HasSubstr(std::string(kSiteLists) + "/WordListA.vwl"),
                                      HasSubstr("folder \"" + std::string(kSiteLists) + "\""))));
  host_.SetWordListFolder("");
  EXPECT_THAT([&] { Call(u"WordAnalysis", ScriptValue(u"中文")); },
              ThrowsScriptError(kFileNotFound,
                                AllOf(HasSubstr("C:/Windows\\system32\\Vantilex\\WordListA.vwl"),
                                      HasSubstr("C:/Windows\\system32\\Vantilex\""))));
}

TEST_F(WordSegmentationTest, AListOf1000BytesIsIgnoredAndOneOf1001Cached) {
  PutWordLists(kWindowsLists, kWords);
  PutList(kWindowsLists, u'Z', WordListBytes({u"中文"}, 0) + std::string(1000 - 5, ' '));
  PutList(kWindowsLists, u'F', WordListBytes({u"分词"}, 0) + std::string(1001 - 5, ' '));
  ASSERT_EQ(files_->FileSize(std::string(kWindowsLists) + "/WordListZ.vwl"), 1000);
  ASSERT_EQ(files_->FileSize(std::string(kWindowsLists) + "/WordListF.vwl"), 1001);

  EXPECT_EQ(Segment(u"中文分词"), u"中文 分词 ");
  EXPECT_TRUE(Stored(u'Z').is_empty());
  EXPECT_EQ(Stored(u'F').ToText().substr(0, 3), u"分词,");
}

TEST_F(WordSegmentationTest, TheListsAreLoadedOnceForEveryPage) {
  PutWordLists(kWindowsLists, kWords);
  EXPECT_EQ(Segment(u"中文"), u" 中文 ");

  // Later pages of the site read the cache, not the files.
  for (const char16_t letter : kWordListLetters) {
    files_->InjectFault(std::string(kWindowsLists) + "/" + WordListFileName(letter),
                        FileOperation::kReadFile, kPermissionDenied);
  }
  PutWordLists(kWindowsLists, {});
  host_.NewPage();
  segmentation_ = nullptr;
  EXPECT_EQ(Segment(u"北京中文"), u" 北京 中文 ");
}

TEST_F(WordSegmentationTest, APageThatEmptiesDictionaryAMakesTheNextCallLoadAgain) {
  PutWordLists(kWindowsLists, kWords);
  EXPECT_EQ(Segment(u"文字"), u"文字");
  PutWordLists(kWindowsLists, {u"文字"});
  EXPECT_EQ(Segment(u"文字"), u"文字");  // the cache stands

  host_.application().Set(u"DictionaryA", ScriptValue(u""));
  EXPECT_EQ(Segment(u"文字中文"), u" 文字 中文");  // 文字 is new; 中文 is gone
  EXPECT_EQ(Stored(u'A').ToText().substr(0, 7), u"padding");
}

TEST_F(WordSegmentationTest, AReloadKeepsWhatItDoesNotReplace) {
  PutWordLists(kWindowsLists, kWords);
  EXPECT_EQ(Segment(u"北京中文"), u" 北京 中文 ");
  // B's list shrinks below the limit, so the reload does not store it: B's old text and
  // pairs stay. Z's list changes and is stored anew.
  PutList(kWindowsLists, u'B', "x,");
  PutList(kWindowsLists, u'Z', WordListBytes({u"字典"}));
  host_.application().Set(u"DictionaryA", ScriptValue());

  EXPECT_EQ(Segment(u"北京中文"), u" 北京 中文");
  EXPECT_EQ(Segment(u"字典"), u" 字典 ");
}

TEST_F(WordSegmentationTest, AFailureMidLoadKeepsTheListsBeforeIt) {
  PutWordLists(kWindowsLists, kWords);
  const std::string c_list = std::string(kWindowsLists) + "/WordListC.vwl";
  files_->InjectFault(c_list, FileOperation::kReadFile, kPermissionDenied);

  EXPECT_THAT([&] { Segment(u"北京大学"); },
              ThrowsScriptError(kPermissionDenied, HasSubstr(c_list)));
  EXPECT_FALSE(Stored(u'A').is_empty_text());
  EXPECT_FALSE(Stored(u'B').is_empty_text());
  EXPECT_TRUE(Stored(u'C').is_empty());
  EXPECT_TRUE(Stored(u'D').is_empty());

  // "DictionaryA" is set, so nothing loads again, even once the file can be read: the
  // pairs of A and B are found, those of D and after never.
  files_->ClearFaults();
  EXPECT_EQ(Segment(u"北京啊啊"), u" 北京 啊啊 ");
  EXPECT_EQ(Segment(u"大学"), u"大学");
  EXPECT_TRUE(Stored(u'D').is_empty());
}

TEST_F(WordSegmentationTest, AFailureAtTheFirstListLoadsAgainNextTime) {
  PutWordLists(kWindowsLists, kWords);
  const std::string a_list = std::string(kWindowsLists) + "/WordListA.vwl";
  files_->InjectFault(a_list, FileOperation::kReadFile, kPermissionDenied);
  EXPECT_THAT([&] { Segment(u"中文"); }, ThrowsScriptError(kPermissionDenied, HasSubstr(a_list)));
  EXPECT_TRUE(Stored(u'A').is_empty());

  files_->ClearFaults();
  EXPECT_EQ(Segment(u"中文"), u" 中文 ");
}

TEST_F(WordSegmentationTest, NullEmptyAndDetached) {
  // Null gives empty and loads nothing (there are no lists to load).
  EXPECT_TRUE(Call(u"WordSegmentation", ScriptValue::Null()).is_empty());

  // The empty text gives "" and still loads the dictionary.
  PutWordLists(kWindowsLists, kWords);
  const ScriptValue empty = Call(u"WordSegmentation", ScriptValue(u""));
  EXPECT_TRUE(empty.is_text());
  EXPECT_EQ(empty.text(), u"");
  EXPECT_FALSE(Stored(u'A').is_empty_text());

  // WordAnalysis loads before it reads its list, so null fails only then.
  host_.application().Set(u"DictionaryA", ScriptValue(u""));
  EXPECT_THAT([&] { Call(u"WordAnalysis", ScriptValue::Null()); },
              ThrowsScriptError(kInvalidUseOfNull));
  EXPECT_FALSE(Stored(u'A').is_empty_text());

  auto detached = host_.Create(u"Vantiquery.WordSegmentation", /*attach=*/false);
  for (std::u16string_view method : {u"WordSegmentation", u"WordAnalysis"}) {
    SCOPED_TRACE(Utf16ToUtf8(method));
    EXPECT_THAT([&] { TestHost::Call(*detached, method, {ScriptValue(u"中文")}); },
                ThrowsScriptError(kObjectRequired));
  }
}

TEST_F(WordSegmentationTest, WordAnalysis) {
  PutWordLists(kWindowsLists, kWords);
  const struct {
    std::u16string_view list;
    std::u16string_view found;
  } cases[] = {
      {u"中文,文分,分", u"中文,"},  // c1c2, c2c3 and c3 with only c1c2 in the dictionary
      {u"中文,分词,北京,大学", u"中文,分词,北京,大学,"},
      {u"中文字,中,,", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.list));
    EXPECT_EQ(Call(u"WordAnalysis", ScriptValue(c.list)).ToText(), c.found);
  }
}

TEST_F(WordSegmentationTest, PagesOnManyThreadsShareOneLoad) {
  PutWordLists(kWindowsLists, kWords);
  // What a page can get while a load stores the letters one by one: nothing found until
  // B is stored, then 北京, then 大学 (D), then 中文 (Z). Once stored, a letter is never
  // taken away again.
  const std::vector<std::u16string> allowed = {u"北京大学中文", u" 北京 大学中文",
                                               u" 北京 大学 中文", u" 北京 大学 中文 "};
  constexpr int kThreads = 4;
  constexpr int kCalls = 50;
  std::vector<std::vector<std::u16string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread is a page of the same site: its own response, the shared store.
      Page page(
          PageSettings{"/srv/site", "", kCodePageGbk},
          std::shared_ptr<const ClassRegistry>(&host_.registry(), [](const ClassRegistry*) {}),
          std::shared_ptr<Application>(&host_.application(), [](Application*) {}));
      auto object = std::dynamic_pointer_cast<Component>(
          page.scripting_context()->server()->CreateObject(u"Vantiquery.WordSegmentation"));
      for (int i = 0; i < kCalls; ++i) {
        results[t].push_back(
            TestHost::Call(*object, u"WordSegmentation", {ScriptValue(u"北京大学中文")}).ToText());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<std::u16string>& calls : results) {
    size_t stage = 0;  // the results of one page only ever go forward
    for (const std::u16string& result : calls) {
      const auto found = std::find(allowed.begin(), allowed.end(), result);
      ASSERT_NE(found, allowed.end()) << Utf16ToUtf8(result);
      EXPECT_GE(static_cast<size_t>(found - allowed.begin()), stage) << Utf16ToUtf8(result);
      stage = static_cast<size_t>(found - allowed.begin());
    }
  }
  EXPECT_EQ(Segment(u"北京大学中文"), u" 北京 大学 中文 ");
}

}  // namespace
}  // namespace vantiquery
