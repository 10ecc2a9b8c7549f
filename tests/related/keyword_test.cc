/*
 * Runs the related-keyword object against a local HTTP source and checks both the fragment it
 * returns and the UTF-16 file it leaves in the keyword folder. A call looks for the keyword's
 * file, fetches and stores the words when there is none, and lists what the file holds, so the
 * count of server requests tells which path was taken. Calls within one test share the folder and
 * the server, so their order matters: a file stored by one call decides what the next one does.
 */
#include "src/related/keyword.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/list_file_reader.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/related/keyword_source_fixture.h"
#include "tests/related/strict_xml.h"

namespace vantiquery {
namespace {

// The list item of an ordinary word, as the fragment writes it.
std::u16string Item(std::u16string_view word) {
  // The quotes carry a backslash because the fragment is meant to stand inside a double-quoted
  // script string. The word goes in twice as it is, so this fits only words that need no escape,
  // such as w1xx; the others are spelled out where they are expected.
  return u"<br>\u00B7<a href=\\\"search.asp?keyword=" + std::u16string(word) +
         u"\\\" style=\\\"line-height: 150%;\\\">" + std::u16string(word) + u"</a>";
}

// The bytes of a related-keyword file whose items hold these words as stored.
std::string FileBytes(const std::vector<std::u16string>& stored_words) {
  std::u16string text(kListFileHead);
  for (const std::u16string& word : stored_words) {
    // The text around a word is 36 UTF-16 units, so an item takes 72 bytes plus two for each unit
    // of the word.
    text += u"<item>\r\n<keyword>" + word + u"</keyword></item>\r\n";
  }
  text += kListFileTail;
  // The byte-order mark, the head and the tail make 150 bytes together, which is the size of a
  // file without words.
  return "\xFF\xFE" + Utf16LeBytes(text);
}

class RelatedKeywordTest : public KeywordSourceTest {
 protected:
  // Each call gets a page and an object of its own, so the response read afterwards speaks for
  // this call alone.
  ScriptValue List(const SourceArgs& args) {
    host_.NewPage();
    auto keyword = host_.Create(u"Vantiquery.Keyword");
    return TestHost::Call(*keyword, u"KeywordList", args.Args());
  }

  // Harvests without listing; the tests that use it look at the file and the requests, not at a
  // result.
  void Gather(const SourceArgs& args) {
    auto keyword = host_.Create(u"Vantiquery.Keyword");
    TestHost::Call(*keyword, u"KeywordGather", args.Args());
  }

  // Where the words of `keyword` are stored.
  std::string FileOf(std::u16string_view keyword) const {
    // Pass the keyword in lower case: the words for ABC are stored under the name made from abc.
    return folder_ / ("keyword/" + Utf16ToUtf8(KeywordEncode(keyword)) + ".xml");
  }
};

TEST_F(RelatedKeywordTest, TwentyWordsAreStoredAndListedAndTheFileIsShared) {
  // Five words more than the limit of twenty, so that the cut shows.
  const std::vector<std::u16string> words = NumberedWords(25, 4);
  SourceArgs args = ServeSource("/source", SourcePage(words));
  args.keyword = ScriptValue(u"ABC");
  const ScriptValue fragment = List(args);

  const std::vector<std::u16string> first20(words.begin(), words.begin() + 20);
  std::u16string expected;
  for (const std::u16string& word : first20) expected += Item(word);
  ASSERT_TRUE(fragment.is_text());
  EXPECT_EQ(fragment.text(), expected);
  EXPECT_FALSE(host_.response().ended());
  EXPECT_EQ(ReadFileBytes(FileOf(u"abc")), FileBytes(first20));
  // Twenty items of 72 + 8 bytes and the 150 bytes of the frame: 1750 in all.
  EXPECT_EQ(std::filesystem::file_size(FileOf(u"abc")), 150u + 20u * (72u + 2u * 4u));
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/source?q=abc");  // asked in lower case

  // abc is read from the same file, without a fetch.
  args.keyword = ScriptValue(u"abc");
  EXPECT_EQ(List(args).text(), expected);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(RelatedKeywordTest, FewWordsGiveASmallFileThatIsDeletedAndEndTheResponse) {
  const SourceArgs args = ServeSource("/source", SourcePage(NumberedWords(5, 2)));
  Gather(args);
  // Five items of 72 + 4 bytes and the frame's 150. The harvest stores the file whatever its size;
  // it is the list that judges it.
  EXPECT_EQ(std::filesystem::file_size(FileOf(u"abc")), 530u);

  // The list finds the small file, deletes it, ends the response and lists nothing.
  EXPECT_TRUE(List(args).is_empty());
  EXPECT_TRUE(host_.response().ended());
  EXPECT_FALSE(std::filesystem::exists(FileOf(u"abc")));
  EXPECT_EQ(server_.Requests().size(), 1u);

  // The next call fetches the source again, and ends the response again.
  EXPECT_TRUE(List(args).is_empty());
  EXPECT_TRUE(host_.response().ended());
  EXPECT_FALSE(std::filesystem::exists(FileOf(u"abc")));
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(RelatedKeywordTest, FailedFetchStoresAnEmptyList) {
  // The error page holds 25 good words, so an empty list shows that the status decides, not the
  // body.
  server_.Route("/missing", {404, {}, SourcePage(NumberedWords(25, 4))});
  SourceArgs args;
  args.url = ScriptValue(Utf8ToUtf16(server_.Url("/missing")));
  Gather(args);
  EXPECT_EQ(ReadFileBytes(FileOf(u"abc")), FileBytes({}));
  EXPECT_EQ(std::filesystem::file_size(FileOf(u"abc")), 150u);
}

TEST_F(RelatedKeywordTest, StoredFileIsNeverFetchedAgain) {
  // Twelve items of 72 + 16 bytes and the frame make 1206 bytes, enough for the list to keep the
  // file.
  const std::vector<std::u16string> words = NumberedWords(12, 8);
  SourceArgs args = ServeSource("/source", SourcePage(words));
  const std::u16string first = List(args).text();
  // The source now offers longer words, so a second fetch would change the text as well as the
  // count.
  ServeSource("/source", SourcePage(NumberedWords(12, 9)));
  EXPECT_EQ(List(args).text(), first);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(RelatedKeywordTest, StoredFileThatCannotBeReadFailsTheCall) {
  // Files this writer cannot produce: one that is not XML, one whose items are empty.
  const SourceArgs args = ServeSource("/source", SourcePage(NumberedWords(25, 4)));
  // Forty items of 30 bytes, like the 600 spaces in the other text, bring the file to over 1200
  // bytes. A small file would be deleted and end the response instead of raising the error wanted
  // here.
  std::u16string empty_items;
  for (int n = 0; n < 40; ++n) empty_items += u"<item></item>\r\n";
  for (const std::u16string& text :
       {std::u16string(kListFileHead) + u"<item><keyword>x</item></keyword>" +
            std::u16string(600, u' ') + std::u16string(kListFileTail),
        std::u16string(kListFileHead) + empty_items + std::u16string(kListFileTail)}) {
    folder_.WriteBytes("keyword/" + Utf16ToUtf8(KeywordEncode(u"abc")) + ".xml",
                       "\xFF\xFE" + Utf16LeBytes(text));
    EXPECT_THAT([&] { List(args); },
                ThrowsScriptError(kObjectRequired, testing::HasSubstr(FileOf(u"abc"))));
  }
  // A damaged file is reported, not replaced by a new harvest.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(RelatedKeywordTest, MissingKeywordFolderFailsTheCall) {
  // The fixture made this folder; without it the harvest has nowhere to store its words, and the
  // call fails rather than creating it.
  std::filesystem::remove_all(folder_ / "keyword");
  const SourceArgs args = ServeSource("/source", SourcePage(NumberedWords(25, 4)));
  EXPECT_THAT([&] { List(args); }, ThrowsScriptError(kPathNotFound));
  EXPECT_FALSE(host_.response().ended());
}

TEST_F(RelatedKeywordTest, HostileWordsLeaveAReadableFile) {
  // Words with a stray "&" or "<", markup, undeclared entities, characters XML forbids,
  // and enough ordinary words to make the file count.
  std::vector<std::u16string> words = {u"tom & jerry",
                                       u"a < b",
                                       u"<b>bold</b>word",
                                       u"x\u0001y\u000Bz",
                                       u"u\uFFFFv",
                                       u"&nbsp;nb",
                                       u"]]>",
                                       u"\"><img src=x onerror=alert(1)>",
                                       u"back\\slash"};
  // Nine hostile words and eleven ordinary ones make exactly twenty, so none falls to the limit.
  for (const std::u16string& word : NumberedWords(11, 6)) words.push_back(word);
  const SourceArgs args = ServeSource("/source", SourcePage(words));
  const ScriptValue fragment = List(args);

  const std::string bytes = ReadFileBytes(FileOf(u"abc"));
  // Plain UTF-16 leaves the byte order to the mark at the start of the file.
  EXPECT_EQ(StrictXmlError(bytes, "UTF-16"), "");
  EXPECT_NE(ItemLine(ReadUnicodeFile(FileOf(u"abc"))).find(u"<keyword>tom &amp; jerry</keyword>"),
            std::u16string::npos);
  const std::u16string script_open = u"<img";
  // The address and the text escape the same word differently: a stray ampersand is %26 in the one
  // and an entity in the other. Well-formed markup is listed as its text alone (boldword), and
  // characters XML forbids are dropped (xyz, uv).
  std::u16string expected =
      u"<br>\u00B7<a href=\\\"search.asp?keyword=tom %26 jerry\\\" style=\\\"line-height: "
      u"150%;\\\">tom &amp; jerry</a>"
      u"<br>\u00B7<a href=\\\"search.asp?keyword=a %3C b\\\" style=\\\"line-height: "
      u"150%;\\\">a &lt; b</a>" +
      Item(u"boldword") + Item(u"xyz") + Item(u"uv") +
      u"<br>\u00B7<a href=\\\"search.asp?keyword=%26nbsp;nb\\\" style=\\\"line-height: "
      u"150%;\\\">&amp;nbsp;nb</a>"
      u"<br>\u00B7<a href=\\\"search.asp?keyword=]]%3E\\\" style=\\\"line-height: "
      u"150%;\\\">]]&gt;</a>"
      u"<br>\u00B7<a href=\\\"search.asp?keyword=%22%3E%3Cimg src%3Dx onerror%3Dalert(1)%3E\\\" "
      u"style=\\\"line-height: 150%;\\\">&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</a>"
      u"<br>\u00B7<a href=\\\"search.asp?keyword=back%5Cslash\\\" style=\\\"line-height: "
      u"150%;\\\">back&#92;slash</a>";
  for (const std::u16string& word : NumberedWords(11, 6)) expected += Item(word);
  ASSERT_TRUE(fragment.is_text());
  EXPECT_EQ(fragment.text(), expected);
  EXPECT_EQ(fragment.text().find(script_open), std::u16string::npos);
}

TEST_F(RelatedKeywordTest, KeywordGoesIntoTheAddressEncoded) {
  server_.Route("/source", {200, {}, SourcePage({})});
  SourceArgs args;
  args.keyword = ScriptValue(u"中文 A");
  // The placeholder is matched by case: both [keyword] are replaced, [Keyword] stays.
  args.url =
      ScriptValue(Utf8ToUtf16(server_.Url("/source")) + u"?q=[keyword]&r=[keyword]&s=[Keyword]");
  Gather(args);
  ASSERT_EQ(server_.Requests().size(), 1u);
  // KeywordGather keeps the keyword's capitals; the site's code page is GBK.
  EXPECT_EQ(server_.Requests()[0].target, "/source?q=%D6%D0%CE%C4+A&r=%D6%D0%CE%C4+A&s=[Keyword]");
  EXPECT_TRUE(std::filesystem::exists(FileOf(u"中文 a")));
}

TEST_F(RelatedKeywordTest, FailuresOfTheCall) {
  SourceArgs args = ServeSource("/source", SourcePage(NumberedWords(25, 4)));
  // The markers are used as patterns, and a lone parenthesis is not a valid one. It is refused
  // before anything is fetched or stored.
  args.keyword_start = ScriptValue(u"(");
  EXPECT_THAT([&] { List(args); }, ThrowsScriptError(kInvalidProcedureCall));
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(FileOf(u"abc")));

  // The copy still has the broken marker, so this also fixes the order: a null keyword is reported
  // first.
  SourceArgs null_keyword = args;
  null_keyword.keyword = ScriptValue::Null();
  EXPECT_THAT([&] { List(null_keyword); }, ThrowsScriptError(kInvalidUseOfNull));

  // An object without a page. The marker is still broken here too, so the missing page is noticed
  // before it.
  auto detached = host_.Create(u"Vantiquery.Keyword", false);
  EXPECT_THAT([&] { TestHost::Call(*detached, u"KeywordList", args.Args()); },
              ThrowsScriptError(kObjectRequired));
}

}  // namespace
}  // namespace vantiquery
