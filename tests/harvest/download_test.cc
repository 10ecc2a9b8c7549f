/*
 * Runs the engine harvest end to end and checks the files it leaves. Most tests serve a made-up
 * result page from the fixture's HTTP server, adjust the profile that ServeEngine returns, call
 * the Download component through the script host, and read the result file back both as raw text
 * and as parsed fields. The profile ties these steps together: its id and keyword also name the
 * file, so both must be set before the file is looked up. Two tests go on to the Polymerizer,
 * which merges the engine files into one index. Others call the extraction and pattern functions
 * directly, where a written file would not show the detail under test.
 */
#include "src/harvest/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/harvest/engine_harvest.h"
#include "src/platform/libxml2_html.h"
#include "src/platform/pcre2_regex.h"
#include "tests/fakes/list_file_reader.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/harvest/engine_page_fixture.h"

namespace vantiquery {
namespace {

using Fields = std::vector<std::u16string>;

// The fields of a stored item as a reader gets them: engine, sn, url, title, content.
Fields Stored(std::u16string engine, int sn, std::u16string url, std::u16string title,
              std::u16string content) {
  // The order here has to match the fields ReadListItems returns, since whole vectors are
  // compared; the number is turned into decimal text because a reader gets every field as text.
  return {std::move(engine), Utf8ToUtf16(std::to_string(sn)), std::move(url), std::move(title),
          std::move(content)};
}

// Adds to the engine page fixture the call under test and the two ways of finding its output: the
// file's path and the raw line that holds the items.
class DownloadTest : public EnginePageTest {
 protected:
  // Creates a new component on each call, by name as a page script would, and passes the profile
  // as positional arguments. A ScriptError raised by the harvest passes through to the caller,
  // which the error tests rely on.
  void Download(const EngineProfileArgs& profile) {
    auto download = host_.Create(u"Vantiquery.Download");
    TestHost::Call(*download, u"Download", profile.Args());
  }

  // Where the harvest of `profile` leaves its engine result file.
  std::string ResultFile(const EngineProfileArgs& profile) const {
    // The name is the engine id as text, an underscore and the numeric code of the keyword. It is
    // worked out from the profile on every call, so a test that changes id or keyword must do so
    // before asking for the path.
    return folder_ / ("Temp/" + Utf16ToUtf8(profile.id.ToText()) + "_" +
                      Utf16ToUtf8(KeywordEncode(profile.keyword.ToText())) + ".xml");
  }

  // Gives the item line before any XML parsing, so tests can check the escaping and the padding
  // spaces that a parsed reading would hide.
  std::u16string StoredLine(const EngineProfileArgs& profile) const {
    return ItemLine(ReadUnicodeFile(ResultFile(profile)));
  }
};

// Sixty items are served so that the cut at fifty shows; the size is asserted first because the
// loop indexes the list up to items[49].
TEST_F(DownloadTest, KeepsTheFirstFiftyCompleteItemsNumberedInPageOrder) {
  const EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(60)));
  Download(profile);

  const std::vector<Fields> items = ReadListItems(ResultFile(profile));
  ASSERT_EQ(items.size(), 50u);
  for (int n = 1; n <= 50; ++n) {
    const std::u16string number = Utf8ToUtf16(std::to_string(n));
    EXPECT_EQ(items[n - 1], Stored(u"E1", n, u"http://r.example/" + number, u"Title " + number,
                                   u"Summary " + number));
  }
  // Items are joined by one space and the line is padded so that its separators come to 100: with
  // 50 items there are 49 spaces between them and 51 after the last. The same rule gives 100
  // trailing spaces for one item and 100 spaces alone for none.
  const std::u16string line = StoredLine(profile);
  EXPECT_TRUE(line.starts_with(
      u"<item><engine>E1</engine><sn>1</sn><url>http://r.example/1</url><title>Title 1</title>"
      u"<content>Summary 1</content></item> <item><engine>E1</engine><sn>2</sn>"));
  EXPECT_TRUE(
      line.ends_with(u"<sn>50</sn><url>http://r.example/50</url><title>Title 50</title>"
                     u"<content>Summary 50</content></item>" +
                     std::u16string(51, u' ')));
  EXPECT_EQ(host_.response().text(), u"");  // the harvest writes nothing into the page
}

TEST_F(DownloadTest, SkippedMatchLeavesItsNumberToTheNextItem) {
  // The address marker carries the sequence number: B has no title and is skipped, so C
  // is cut with the number B was cut with, and D with the next one.
  const std::string page = Utf16ToUtf8(
      u"<ul><li><u id=1>http://a/</u><t>A</t></li>\n"
      u"<li><u id=2>http://b/</u></li>\n"
      u"<li><u id=2>http://c/</u><t>C</t></li>\n"
      u"<li><u id=3>http://d/</u><t>D</t></li></ul>");
  // The sequence placeholder in the address marker is replaced by the number of the item being
  // cut, so the marker looks for id=1, then id=2. If the skipped B used up number 2, C would be
  // searched with id=3 and its address would not be found.
  EngineProfileArgs profile = ServeEngine("/search", page);
  profile.url_start = ScriptValue(u"<u id=<[SN]>>");
  Download(profile);

  EXPECT_EQ(ReadListItems(ResultFile(profile)),
            (std::vector<Fields>{Stored(u"E1", 1, u"http://a/", u"A", u"A"),
                                 Stored(u"E1", 2, u"http://c/", u"C", u"C"),
                                 Stored(u"E1", 3, u"http://d/", u"D", u"D")}));
}

TEST_F(DownloadTest, StoresEachFieldCleanedAndEscaped) {
  // Both forms are needed because the fields are not escaped alike. A "<" in a title is escaped
  // twice, so it is stored as "&amp;lt;" and a reader gets "&lt;"; in an address it is escaped
  // once and comes back as "<".
  struct Expected {
    std::u16string raw_url, raw_title, raw_content;  // as written in the file
    std::u16string url, title, content;              // as a reader gets them back
  };
  const struct {
    const char* what;
    PageItem item;
    // Empty when the item must be dropped, which leaves a line of padding alone.
    std::optional<Expected> stored;
  } cases[] = {
      {"tags leave title and summary",
       {u"http://a.example/x", u"<b>Big</b> news", u"<i>Short</i> summary"},
       Expected{u"http://a.example/x", u"Big news", u"Short summary", u"http://a.example/x",
                u"Big news", u"Short summary"}},
      {"a missing summary takes the cleaned title",
       {u"http://a.example/x", u"<b>Big</b> news", u""},
       Expected{u"http://a.example/x", u"Big news", u"Big news", u"http://a.example/x", u"Big news",
                u"Big news"}},
      {"a title of markup only drops the item",
       {u"http://a.example/x", u"<b></b>", u"text"},
       std::nullopt},
      {"an item without address is dropped", {u"", u"Title", u"text"}, std::nullopt},
      {"& in the address",
       {u"a.asp?x=1&y=2", u"T", u"C"},
       Expected{u"a.asp?x=1&amp;y=2", u"T", u"C", u"a.asp?x=1&y=2", u"T", u"C"}},
      {"< in the title",
       {u"http://a.example/", u"a<b", u"C"},
       Expected{u"http://a.example/", u"a&amp;lt;b", u"C", u"http://a.example/", u"a&lt;b", u"C"}},
      {"< and > in the address come back unchanged",
       {u"s?q=<b>&t=\"1\"", u"T", u"C"},
       Expected{u"s?q=&lt;b&gt;&amp;t=\"1\"", u"T", u"C", u"s?q=<b>&t=\"1\"", u"T", u"C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineProfileArgs profile = ServeEngine("/search", EnginePage({c.item}));
    // The engine name needs escaping as well: its "&" is stored as "&amp;" and must read back as a
    // plain "&".
    profile.search_engine = ScriptValue(u"Web & Co");
    Download(profile);
    const std::u16string line = StoredLine(profile);
    if (!c.stored) {
      // With no item stored, the line is just the 100 separators, with no empty item element in
      // it.
      EXPECT_EQ(line, std::u16string(100, u' '));
      continue;
    }
    EXPECT_EQ(line, u"<item><engine>Web &amp; Co</engine><sn>1</sn><url>" + c.stored->raw_url +
                        u"</url><title>" + c.stored->raw_title + u"</title><content>" +
                        c.stored->raw_content + u"</content></item>" + std::u16string(100, u' '));
    EXPECT_EQ(ReadListItems(ResultFile(profile)),
              (std::vector<Fields>{
                  Fields{u"Web & Co", u"1", c.stored->url, c.stored->title, c.stored->content}}));
  }
}

TEST_F(DownloadTest, FailedFetchWritesAFileWithNoItems) {
  // The whole file is spelled out byte for byte, including the byte order mark, the CR LF line
  // ends and the "unicode" encoding name, so a change to the layout shows even when a parser would
  // not mind it.
  const std::string expected =
      "\xFF\xFE" + Utf16LeBytes(
                       u"<?xml version=\"1.0\" encoding=\"unicode\"?>\r\n<xml>\r\n"
                       u"<list>\r\n" +
                       std::u16string(100, u' ') + u"\r\n</list>\r\n</xml>");
  // The 404 answer carries three well-formed items on purpose: the status has to keep them out of
  // the file, not a lack of anything to extract.
  server_.Route("/missing", {404, {}, EnginePage(NumberedItems(3))});
  const struct {
    const char* what;
    std::u16string url;
  } cases[] = {
      {"status 404", Utf8ToUtf16(server_.Url("/missing")) + u"?q=[keyword]"},
      {"connection refused", u"http://127.0.0.1:1/search?q=[keyword]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineProfileArgs profile;
    profile.url = ScriptValue(c.url);
    // Both cases use the same id and keyword and so the same file name; without the removal, the
    // first case's file could pass for the second's.
    std::filesystem::remove(ResultFile(profile));
    Download(profile);
    // The text is 174 units long, 74 of markup and line ends plus 100 spaces; at two bytes a unit
    // and two for the byte order mark that makes 350.
    EXPECT_EQ(std::filesystem::file_size(ResultFile(profile)), 350u);
    EXPECT_EQ(ReadFileBytes(ResultFile(profile)), expected);
  }
}

// Finding the error text in the page ends the harvest before the file is touched. The comparison
// heeds case, and an empty error text counts as found in any page with content but not in an empty
// page or after a failed fetch, so those two still write a file.
TEST_F(DownloadTest, ErrorPageLeavesTheEarlierFileInPlace) {
  server_.Route("/missing", {404, {}, ""});
  const std::string results = EnginePage(NumberedItems(2));
  const std::string no_results = "<html><p>No results found</p></html>";
  const struct {
    const char* what;
    std::u16string error_html;
    std::string page;  // served at /search; "404" fetches /missing instead
    bool writes_file;
  } cases[] = {
      {"error text in the page", u"No results found", no_results, false},
      {"empty error text, page fetched", u"", results, false},
      {"error text compared with case", u"no results found", no_results, true},
      {"error text absent", u"No results found", results, true},
      {"empty error text, empty page", u"", "", true},
      {"empty error text, failed fetch", u"", "404", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineProfileArgs profile = ServeEngine("/search", c.page);
    // The "404" page text is just a switch here: ServeEngine has already set up /search with it,
    // but the changed address sends the fetch to /missing.
    if (c.page == "404") profile.url = ScriptValue(Utf8ToUtf16(server_.Url("/missing")));
    profile.error_html = ScriptValue(c.error_html);
    // A known text is placed under the exact name the harvest would use, so that an untouched file
    // can be told from a rewritten one. WriteBytes takes a path relative to the folder, hence the
    // name is rebuilt from its last part.
    folder_.WriteBytes("Temp/" + std::filesystem::path(ResultFile(profile)).filename().string(),
                       "earlier harvest");
    Download(profile);
    if (c.writes_file) {
      // Trailing spaces are enough to recognise a new file: even with two items, 99 separators
      // follow the last one.
      EXPECT_TRUE(ItemLine(ReadUnicodeFile(ResultFile(profile))).ends_with(u"   "));
    } else {
      EXPECT_EQ(ReadFileBytes(ResultFile(profile)), "earlier harvest");
    }
  }
}

// The keyword is encoded in the page's code page. When the switch equals 1, a charset written
// exactly "utf-8" makes that UTF-8 first, while "UTF-8" leaves the page's own in use; either way
// the page ends in 936. When the switch is not 1, the code page is neither changed nor reset.
TEST_F(DownloadTest, KeywordIsEncodedAsTheProfileAsks) {
  // The same two characters give six escaped bytes in UTF-8 and four in GBK, so the request target
  // alone tells which code page was used.
  const std::string utf8 = "%E4%B8%AD%E6%96%87";
  const std::string gbk = "%D6%D0%CE%C4";
  const struct {
    const char* what;
    ScriptValue gb_to_utf8;
    std::u16string charset;
    int32_t code_page_before;
    std::string encoded;
    int32_t code_page_after;
  } cases[] = {
      {"UTF-8 asked, page in 936", ScriptValue(1), u"utf-8", kCodePageGbk, utf8, kCodePageGbk},
      {"UTF-8 asked, page in UTF-8", ScriptValue(1), u"utf-8", kCodePageUtf8, utf8, kCodePageGbk},
      {"numeric text asks too", ScriptValue(u"1"), u"utf-8", kCodePageGbk, utf8, kCodePageGbk},
      {"upper-case charset, page in 936", ScriptValue(1), u"UTF-8", kCodePageGbk, gbk,
       kCodePageGbk},
      {"upper-case charset, page in UTF-8", ScriptValue(1), u"UTF-8", kCodePageUtf8, utf8,
       kCodePageGbk},
      {"not asked, page in UTF-8", ScriptValue(0), u"utf-8", kCodePageUtf8, utf8, kCodePageUtf8},
      {"not asked, page in 936", ScriptValue(0), u"utf-8", kCodePageGbk, gbk, kCodePageGbk},
      {"empty, page in UTF-8", ScriptValue(), u"utf-8", kCodePageUtf8, utf8, kCodePageUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.NewPage();
    // Set before the harvest because it is both an input, deciding the encoding when no switch is
    // made, and an output, compared again after the call.
    host_.response().set_code_page(c.code_page_before);
    EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(1)));
    profile.keyword = ScriptValue(u"中文");
    profile.keyword_gb_to_utf8 = c.gb_to_utf8;
    profile.charset = ScriptValue(c.charset);
    std::filesystem::remove(ResultFile(profile));
    Download(profile);
    // The server is shared by the cases, so the request that belongs to this one is the last.
    EXPECT_EQ(server_.Requests().back().target, "/search?q=" + c.encoded);
    EXPECT_EQ(host_.response().code_page(), c.code_page_after);
    EXPECT_EQ(ReadListItems(ResultFile(profile)).size(), 1u);
  }
}

TEST_F(DownloadTest, EveryKeywordPlaceholderIsReplaced) {
  EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(1)));
  // Two lower-case placeholders check that replacement does not stop at the first; the capitalised
  // one must reach the server as it stands, since the placeholder is matched with case. The
  // keyword's space becomes "+" and its "&" becomes "%26", which keeps it inside its own
  // parameter.
  profile.url = ScriptValue(Utf8ToUtf16(server_.Url("/search")) +
                            u"?q=[keyword]&again=[keyword]&k=[Keyword]");
  profile.keyword = ScriptValue(u"a b&c");
  Download(profile);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/search?q=a+b%26c&again=a+b%26c&k=[Keyword]");
}

// The second case needs both properties at once: the upper-case LI must match the page's
// lower-case tags, and the digit class must take r12 and r3 while passing over the "ad" item.
TEST_F(DownloadTest, ItemMarkersArePatternsMatchedIgnoringCase) {
  const struct {
    const char* what;
    std::u16string item_start, item_end, page;
    std::vector<std::u16string> urls;
  } cases[] = {
      {"end marker in another case",
       u"<li>",
       u"</LI>",
       u"<ul><li><u>http://x/</u><t>X</t></li></ul>",
       {u"http://x/"}},
      {"start marker with a character class",
       u"<LI class=\"r\\d+\">",
       u"</li>",
       u"<li class=\"ad\"><u>http://ad/</u><t>Ad</t></li>"
       u"<li class=\"r12\"><u>http://x/</u><t>X</t></li>"
       u"<li class=\"r3\"><u>http://y/</u><t>Y</t></li>",
       {u"http://x/", u"http://y/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineProfileArgs profile = ServeEngine("/search", Utf16ToUtf8(c.page));
    profile.item_start = ScriptValue(c.item_start);
    profile.item_end = ScriptValue(c.item_end);
    Download(profile);
    std::vector<std::u16string> urls;
    // Index 2 is the address, after engine and sequence number; at() turns a short row into a test
    // failure instead of a read past its end.
    for (const Fields& item : ReadListItems(ResultFile(profile))) urls.push_back(item.at(2));
    EXPECT_EQ(urls, c.urls);
  }
}

// An error during extraction must reach the caller as a ScriptError and leave the disk as it was.
// A change that opens or empties the result file before the items are extracted would break this.
TEST_F(DownloadTest, ExtractionErrorEndsTheCallWithoutAFile) {
  const struct {
    const char* what;
    std::function<void(EngineProfileArgs&)> change;
    int32_t error;
  } cases[] = {
      {"unbalanced item pattern", [](EngineProfileArgs& p) { p.item_start = ScriptValue(u"<li("); },
       kInvalidProcedureCall},
      {"address end marker only before its start",
       [](EngineProfileArgs& p) { p.url_end = ScriptValue(u"<li>"); }, kInvalidProcedureCall},
      {"null title marker", [](EngineProfileArgs& p) { p.title_start = ScriptValue::Null(); },
       kInvalidUseOfNull},
      {"null item end", [](EngineProfileArgs& p) { p.item_end = ScriptValue::Null(); },
       kInvalidUseOfNull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(3)));
    c.change(profile);
    const std::string file_name =
        "Temp/" + std::filesystem::path(ResultFile(profile)).filename().string();
    // Each error is run twice, without and with an earlier file, since creating a stray file and
    // damaging an existing one are separate failures.
    for (const bool earlier : {false, true}) {
      std::filesystem::remove(ResultFile(profile));
      if (earlier) folder_.WriteBytes(file_name, "earlier harvest");
      EXPECT_THAT([&] { Download(profile); }, ThrowsScriptError(c.error));
      if (earlier) {
        EXPECT_EQ(ReadFileBytes(ResultFile(profile)), "earlier harvest");
      } else {
        EXPECT_FALSE(std::filesystem::exists(ResultFile(profile)));
      }
    }
  }
}

// Three pages of three items share one address, ranked second by E1 and first by E3, so nine
// harvested items must become eight index entries.
TEST_F(DownloadTest, HarvestOfThreeEnginesAggregatesIntoTheKeywordIndex) {
  std::filesystem::create_directory(folder_ / "index");
  const std::vector<std::vector<PageItem>> engines = {
      {{u"http://one.example/a", u"One A", u"first"},
       {u"http://shared.example/", u"Shared by one", u"second"},
       {u"http://one.example/c", u"One C", u"third"}},
      {{u"http://two.example/a", u"Two A", u"first"},
       {u"http://two.example/b", u"Two <b>B</b>", u""},
       {u"http://two.example/c?x=1&y=2", u"Two C", u"third"}},
      {{u"http://shared.example/", u"Shared by three", u"first"},
       {u"http://three.example/b", u"Three B", u"second"},
       {u"http://three.example/c", u"Three C", u"third"}},
  };
  // Ids run from 1 to 3 and the keyword stays the same, which gives each engine its own file in
  // Temp for the aggregation to pick up; the count of 3 passed to Polymerizer below matches them.
  for (size_t e = 0; e < engines.size(); ++e) {
    const std::string number = std::to_string(e + 1);
    EngineProfileArgs profile = ServeEngine("/engine" + number, EnginePage(engines[e]));
    profile.id = ScriptValue(static_cast<int32_t>(e + 1));
    profile.search_engine = ScriptValue(u"E" + Utf8ToUtf16(number));
    host_.NewPage();
    Download(profile);
    ASSERT_TRUE(std::filesystem::exists(ResultFile(profile)));
  }

  host_.NewPage();
  auto polymerizer = host_.Create(u"Vantiquery.Polymerizer");
  TestHost::Call(*polymerizer, u"Polymerizer",
                 {ScriptValue(u"abc"), ScriptValue(3), ScriptValue(u"index"), ScriptValue(1)});

  // The aggregation clears away the engine files it has read, so nothing is left to be mixed into
  // a later harvest.
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "Temp"));
  // The index is named by the keyword's code alone, without an engine id. The full list is
  // compared in order, so the order of entries of equal rank is fixed too, and it does not follow
  // the engine numbers: at rank 3 the entries come from E3, E2 and E1.
  const std::string index = folder_ / ("index/" + Utf16ToUtf8(KeywordEncode(u"abc")) + ".xml");
  // First ranks first; the shared address once, from the better ranked engine, with the
  // engines and ranks of both.
  EXPECT_EQ(ReadListItems(index),
            (std::vector<Fields>{
                {u"E1 2，E3 1", u"http://shared.example/", u"Shared by three", u"first"},
                {u"E2 1", u"http://two.example/a", u"Two A", u"first"},
                {u"E1 1", u"http://one.example/a", u"One A", u"first"},
                {u"E2 2", u"http://two.example/b", u"Two B", u"Two B"},
                {u"E3 2", u"http://three.example/b", u"Three B", u"second"},
                {u"E3 3", u"http://three.example/c", u"Three C", u"third"},
                {u"E2 3", u"http://two.example/c?x=1&y=2", u"Two C", u"third"},
                {u"E1 3", u"http://one.example/c", u"One C", u"third"},
            }));
  // The redirect carries the keyword as four hexadecimal digits a unit, "a" being 0061, "b" 0062
  // and "c" 0063. The 8 equals the number of entries left after the shared address was merged.
  EXPECT_EQ(host_.response().text(),
            u"<Script>location.replace('search.html?keyword=006100620063&tn=8');</Script>");
}

}  // namespace
}  // namespace vantiquery

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// Adds nothing to DownloadTest; it gives the tests below a suite name of their own with the same
// fixture.
class DownloadProfileValuesTest : public DownloadTest {};

// A null error text tests nothing and a null UTF-8 switch is not 1: the harvest goes on.
TEST_F(DownloadProfileValuesTest, NullErrorTextAndNullSwitchLetTheHarvestGoOn) {
  EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(2)));
  profile.error_html = ScriptValue::Null();
  profile.keyword_gb_to_utf8 = ScriptValue::Null();
  // Starting in UTF-8 makes the check meaningful: had the null switch been read as 1, the harvest
  // would have left the page in 936.
  host_.response().set_code_page(kCodePageUtf8);
  Download(profile);
  EXPECT_EQ(host_.response().code_page(), kCodePageUtf8);  // left alone
  // The name is read from the folder rather than taken from ResultFile, so the "1_" prefix of the
  // default profile is checked on its own.
  EXPECT_EQ(std::filesystem::directory_iterator(folder_ / "Temp")->path().filename().string(),
            "1_" + Utf16ToUtf8(KeywordEncode(profile.keyword.ToText())) + ".xml");
}

// The engine number names the file; one that is not a whole number could send the file
// to another folder of the site, and is refused before anything is written.
TEST_F(DownloadProfileValuesTest, EngineNumberMustBeAWholeNumber) {
  // The target folder has to exist; otherwise a path leading into it could fail for that reason
  // and hide that the id was accepted.
  std::filesystem::create_directory(folder_ / "index");
  // Beside the two paths, the list holds the near misses of a whole number: no text, a trailing
  // letter, a sign without digits, a doubled sign, a plus sign and a sign at the end.
  for (const std::u16string_view id :
       {u"..\\index\\x", u"1/../../index/x", u"", u"2a", u"-", u"--1", u"+1", u"1-"}) {
    SCOPED_TRACE(Utf16ToUtf8(id));
    EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(2)));
    profile.id = ScriptValue(id);
    EXPECT_THAT([&] { Download(profile); },
                ThrowsScriptError(kInvalidProcedureCall, HasSubstr("is not a whole number")));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "index"));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "Temp"));
  }
  // Any whole number is a safe file name, a negative one included.
  for (const ScriptValue& id : {ScriptValue(u"-1"), ScriptValue(-3), ScriptValue(u"007")}) {
    // The id's text goes into the name unchanged, so "007" must give a file that starts with
    // "007_" and not "7_", which is what ResultFile looks for.
    SCOPED_TRACE(Utf16ToUtf8(id.ToText()));
    EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(2)));
    profile.id = id;
    Download(profile);
    EXPECT_TRUE(std::filesystem::exists(ResultFile(profile)));
  }
}

// A page of 5000 items with a limit of 50 tells an extractor that stops the search from one that
// gathers every match and then cuts the list; both would deliver the same 50 items.
TEST_F(DownloadProfileValuesTest, ItemsAreExaminedAsTheyAreFoundUpToTheLimit) {
  // A pattern that counts how many matches it hands out.
  class CountingRegex : public Regex {
   public:
    explicit CountingRegex(std::shared_ptr<const Regex> inner) : inner_(std::move(inner)) {}
    void ForEachMatch(std::u16string_view text,
                      const std::function<bool(const RegexMatch&)>& on_match) const override {
      // The callback's answer is handed back to the inner pattern, so a false still ends the
      // search. Counting comes before the call, so the match on which the extractor stops is
      // counted as well.
      inner_->ForEachMatch(text, [&](const RegexMatch& match) {
        ++handed_out;
        return on_match(match);
      });
    }
    std::u16string Replace(std::u16string_view text,
                           std::u16string_view replacement) const override {
      return inner_->Replace(text, replacement);
    }
    // Mutable because ForEachMatch is const in the interface and still has to count.
    mutable size_t handed_out = 0;

   private:
    std::shared_ptr<const Regex> inner_;
  };
  const std::u16string page = Utf8ToUtf16(EnginePage(NumberedItems(5000)));
  const EngineProfileArgs args;
  const std::vector<ScriptValue> values = args.Args();
  const EngineProfile profile(values);
  const CountingRegex items(MakePcre2RegexEngine()->Compile(u"<li>([\\s\\S]*?)</li>"));
  size_t taken = 0;
  ExtractEngineItems(page, items, profile, 50, "test", [&](const HarvestedItem&) { ++taken; });
  EXPECT_EQ(taken, 50u);
  // Equality means the extractor ends the search while handling the 50th match; returning false on
  // the following one would give 51.
  EXPECT_EQ(items.handed_out, 50u);
}

// However the item pattern is written for speed, it finds what the item markers joined
// around a lazy span find: the same items, each from the same start to the same end.
TEST_F(DownloadProfileValuesTest, ItemPatternFindsWhatTheJoinedMarkersFind) {
  // Holds what could mislead a faster pattern: inner tags and an escaped "<" in the first item, a
  // stray "<" in the second, an upper-case end tag on the third, and a last item that is not
  // closed and must not be found.
  const std::u16string list =
      u"<ul><li class=\"r\"><a href=\"http://x/\">X</a><p>a <b>b</b>&lt;</p></li>\n"
      u"<li class=\"r\"><<a href=\"http://y/\">Y</a></li><li>z</LI></ul><li>open";
  // Three items, each closed by two div end tags with a line feed, two spaces or nothing between
  // them. The end tag after "a" is followed by another opening, so it must not close the first
  // item.
  const std::u16string nested =
      u"<div class=\"c\"><div>a</div> <div>b</div>\n</div><div class=\"c\">x</div>  </div>"
      u"<div class=\"c\"></div></div>";
  // The counts follow from joining the markers as plain text. An alternative splits the whole
  // joined pattern, so the closing ul tag is a match by itself and makes four; a bare p tag
  // likewise counts as one of two. An option set in the start reaches the end marker, so the
  // upper-case end tag is lost and two remain. An open quote in the start makes the lazy span
  // itself literal text.
  const struct {
    const char* what;
    std::u16string start, end, page;
    size_t items;
  } cases[] = {
      {"an end that begins with \"<\", tags inside the items", u"<li class=\"r\">", u"</li>", list,
       2},
      {"an end over several tags", u"<div class=\"c\"", u"</div>\\s*</div>", nested, 3},
      {"an end in another case", u"<li", u"</li>", list, 3},
      {"an end with a lookbehind", u"<li", u"</li>(?<=i>)", list, 3},
      {"a start with alternatives", u"<p>|<li>", u"</", list, 2},
      {"an end that begins with a letter", u"<li", u"li>", list, 3},
      {"an end that begins with a class", u"<li", u"[<]/li>", list, 3},
      {"an end with alternatives", u"<li", u"</li>|</ul>", list, 4},
      {"an end whose first unit is optional", u"<li", u"<?/li>", list, 3},
      {"a start that sets an option", u"(?-i)<li", u"</li>", list, 2},
      {"a start that quotes what follows", u"\\Q<li>", u"</li>", u"<li>([\\s\\S]*?)</li>", 1},
      {"no end in the page", u"<li", u"</ol>", list, 0},
  };
  const std::shared_ptr<const RegexEngine> regex = MakePcre2RegexEngine();
  const auto matches = [](const Regex& pattern, std::u16string_view page) {
    std::vector<std::pair<size_t, size_t>> found;
    pattern.ForEachMatch(page, [&](const RegexMatch& match) {
      found.emplace_back(match.offset, match.length);
      return true;
    });
    return found;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineProfileArgs args;
    args.item_start = ScriptValue(c.start);
    args.item_end = ScriptValue(c.end);
    const std::vector<ScriptValue> values = args.Args();
    const EngineProfile profile(values);
    const std::vector<std::pair<size_t, size_t>> found =
        matches(*CompileItemPattern(*regex, profile, "test"), c.page);
    EXPECT_EQ(found, matches(*regex->Compile(c.start + u"([\\s\\S]*?)" + c.end), c.page));
    // The count guards the comparison above, which would also hold if both patterns wrongly found
    // nothing.
    EXPECT_EQ(found.size(), c.items);
  }
}

// The selector mode filters, cleans and skips as the markers do: a field loses the spaces
// at its ends and goes through its filter list, the title and summary lose what looks like
// markup, a missing summary is the title, and an item without an address is skipped and
// leaves its number to the next.
TEST_F(DownloadProfileValuesTest, SelectedItemsAreFilteredCleanedAndNumberedAsMarkedOnes) {
  const std::u16string page =
      u"<ul><li><a href=\" http://x/?AD=1 \"> X &lt;i&gt;Title&lt;/i&gt; </a>"
      u"<p>Sum\nmary &amp;nbsp;</p></li>"
      u"<li><a>no address</a><p>lost</p></li>"
      u"<li><a href=\"http://y/\">Y</a></li></ul>";
  EngineProfileArgs args;
  args.url_filtration = ScriptValue(u"?ad=1");
  const std::vector<ScriptValue> values = args.Args();
  const EngineProfile profile(values);
  std::vector<Fields> items;
  // The selectors are given in the order item, address, title and summary, the last three relative
  // to the item found by the first.
  ExtractSelectedItems(page, *MakeLibxml2HtmlSelector(),
                       ItemSelectors{u"//li", u"a/@href", u"a", u"p"}, profile, 50,
                       [&](const HarvestedItem& item) {
                         items.push_back({Utf8ToUtf16(std::to_string(item.sequence_number)),
                                          item.url, item.title, item.content});
                       });
  // The summary's trailing space is intended: the ends are trimmed while the "&nbsp;" text still
  // follows that space, and the later cleaning removes the entity and the line feed but does not
  // trim again. The third list item has no summary and takes its title, and gets number 2 because
  // the one without an address used none.
  EXPECT_EQ(items, (std::vector<Fields>{{u"1", u"http://x/", u"X Title", u"Summary "},
                                        {u"2", u"http://y/", u"Y", u"Y"}}));
}

// An invalid item pattern is reported as the markers make it, whatever it is built as.
TEST_F(DownloadProfileValuesTest, InvalidItemMarkersAreReportedAsWritten) {
  const std::shared_ptr<const RegexEngine> regex = MakePcre2RegexEngine();
  // The pairs break the pattern in different places: an unclosed group in the start, an unopened
  // one in the end, and a trailing backslash that escapes the bracket of the span joined after it,
  // which leaves the closing bracket unmatched.
  for (const auto& [start, end] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"<li(", u"</li>"}, {u"<li>", u"</li)"}, {u"<li>\\", u"</li>"}}) {
    SCOPED_TRACE(Utf16ToUtf8(start + u" " + end));
    EngineProfileArgs args;
    args.item_start = ScriptValue(start);
    args.item_end = ScriptValue(end);
    const std::vector<ScriptValue> values = args.Args();
    const EngineProfile profile(values);
    // The message has to quote the markers joined around the plain lazy span, because that is the
    // text a site's owner can trace back to the profile.
    EXPECT_THAT([&] { CompileItemPattern(*regex, profile, "test"); },
                ThrowsScriptError(kInvalidProcedureCall,
                                  HasSubstr(Utf16ToUtf8(start + u"([\\s\\S]*?)" + end))));
  }
}

// Whatever a page holds, the files the harvest and the aggregation write are XML a
// strict reader accepts: units that XML forbids are dropped, the rest is kept. (A lone
// surrogate cannot come out of a decoded page; the decoder makes it U+FFFD.)
TEST_F(DownloadProfileValuesTest, ForbiddenUnitsNeverReachTheFiles) {
  std::filesystem::create_directory(folder_ / "index");
  // The length of 4 is given because the literal contains a zero unit; without it the string would
  // end there and the zero would go untested.
  const std::u16string forbidden = std::u16string(u"\x01\x1F\x0B\x00", 4) + u"\xFFFE\xFFFF";
  std::u16string page = u"<ul>";
  std::vector<std::vector<std::u16string>> engine_items;
  std::vector<std::vector<std::u16string>> index_items;
  for (int n = 1; n <= 6; ++n) {
    const std::u16string number = DecimalText(n);
    // The forbidden units sit inside each field rather than at its ends, so trimming could not
    // account for their absence: "T", the units and "itle" must come back as "Title". The emoji is
    // a surrogate pair and checks that dropping units does not break valid pairs.
    page += u"<li><u>http://a.example/" + forbidden + number + u"</u><t>T" + forbidden +
            u"itle</t><c>S" + forbidden + u"um \U0001F600</c></li>";
    engine_items.push_back(
        {u"E", number, u"http://a.example/" + number, u"Title", u"Sum \U0001F600"});
    // In the index the engine field is the name followed by the item's rank, so item 3 reads "E
    // 3".
    index_items.push_back(
        {u"E " + number, u"http://a.example/" + number, u"Title", u"Sum \U0001F600"});
  }
  page += u"</ul>";
  std::string body = "\xFF\xFE";
  // Written low byte first to match the mark in front and the utf-16le charset set below, which
  // brings units such as U+FFFE to the harvest as they are.
  for (const char16_t unit : page) {
    body.push_back(static_cast<char>(unit & 0xFF));
    body.push_back(static_cast<char>(unit >> 8));
  }
  EngineProfileArgs profile = ServeEngine("/search", body);
  profile.charset = ScriptValue(u"utf-16le");
  profile.search_engine = ScriptValue(u"E" + forbidden);
  Download(profile);
  // The raw text is checked as well as the parsed fields, since the fields alone would not show a
  // forbidden unit elsewhere in the file.
  EXPECT_FALSE(HasXmlForbiddenUnits(ReadUnicodeFile(ResultFile(profile))));
  EXPECT_EQ(ReadListItems(ResultFile(profile)), engine_items);

  auto polymerizer = host_.Create(u"Vantiquery.Polymerizer");
  TestHost::Call(*polymerizer, u"Polymerizer",
                 {profile.keyword, ScriptValue(1), ScriptValue(u"index"), ScriptValue(1)});
  // The literal "abc" has to equal the default keyword of the profile, which is what the
  // aggregation above was given.
  const std::string index = folder_ / ("index/" + Utf16ToUtf8(KeywordEncode(u"abc")) + ".xml");
  EXPECT_FALSE(HasXmlForbiddenUnits(ReadUnicodeFile(index)));
  EXPECT_EQ(ReadListItems(index), index_items);
}

}  // namespace
}  // namespace vantiquery
