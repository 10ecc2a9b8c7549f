/*
 * Checks the trial run of a keyword source, which fetches the source, cuts out the words between
 * the two markers and writes them to the page, one per line and escaped for HTML. Each call made
 * through the fixture's helper starts a new page and returns all that was written to it, to be
 * compared with the expected lines.
 */
#include "src/related/keyword_test_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/related/keyword_source_fixture.h"

namespace vantiquery {
namespace {

class KeywordTestPageTest : public KeywordSourceTest {
 protected:
  std::u16string Test(const SourceArgs& args) {
    host_.NewPage();
    auto test = host_.Create(u"Vantiquery.KeywordTest");
    TestHost::Call(*test, u"KeywordTest", args.Args());
    return host_.response().text();
  }
};

// Words go in unescaped, so this suits plain words only; no words give an empty text.
std::u16string Lines(const std::vector<std::u16string>& words) {
  std::u16string lines;
  for (const std::u16string& word : words) lines += word + u"<br>";
  return lines;
}

TEST_F(KeywordTestPageTest, ShowsTheFirstTwentyWordsOnePerLine) {
  const std::vector<std::u16string> words = NumberedWords(25, 3);
  EXPECT_EQ(Test(ServeSource("/many", SourcePage(words))),
            Lines({words.begin(), words.begin() + 20}));
  // Three words are shown, though a harvest would not keep them.
  EXPECT_EQ(Test(ServeSource("/few", SourcePage(NumberedWords(3, 2)))), Lines(NumberedWords(3, 2)));
}

TEST_F(KeywordTestPageTest, CasesOfTheSource) {
  // In the case of the capital letter the pattern matches the lowered page regardless of case, but
  // the marker is taken off by its exact spelling, so the tag stays in the word and is escaped
  // with it.
  const struct {
    const char* what;
    std::string page;
    std::u16string keyword_start;
    std::u16string shown;
  } cases[] = {
      {"adjacent markers show an empty line", "<li class=rk></li>", u"<li class=rk>", u"<br>"},
      {"a marker with a capital letter matches but stays in the words", "<li class=rk>word</li>",
       u"<LI class=rk>", u"&lt;li class=rk&gt;word<br>"},
      {"the page is lowered", "<li class=rk>WORD</li>", u"<li class=rk>", u"word<br>"},
      {"words are escaped for the page", "<li class=rk><img src=x onerror=alert(1)></li>",
       u"<li class=rk>", u"&lt;img src=x onerror=alert(1)&gt;<br>"},
      {"the same word twice is shown twice", "<li class=rk>a</li><li class=rk>a</li>",
       u"<li class=rk>", u"a<br>a<br>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SourceArgs args = ServeSource("/source", c.page);
    // Set after ServeSource, which returns arguments with the default markers.
    args.keyword_start = ScriptValue(c.keyword_start);
    EXPECT_EQ(Test(args), c.shown);
  }
}

TEST_F(KeywordTestPageTest, KeywordKeepsItsCapitals) {
  SourceArgs args = ServeSource("/source", SourcePage({u"x"}));
  args.keyword = ScriptValue(u"ABC");
  Test(args);
  ASSERT_EQ(server_.Requests().size(), 1u);
  // KeywordList would ask for abc here.
  EXPECT_EQ(server_.Requests()[0].target, "/source?q=ABC");
}

TEST_F(KeywordTestPageTest, FailedFetchShowsNothingAndBadMarkersFailFirst) {
  // The body lists three words, so only the status can keep them off the page.
  server_.Route("/missing", {500, {}, SourcePage(NumberedWords(3, 2))});
  SourceArgs args;
  args.url = ScriptValue(Utf8ToUtf16(server_.Url("/missing")));
  EXPECT_EQ(Test(args), u"");

  SourceArgs bad = ServeSource("/source", SourcePage(NumberedWords(3, 2)));
  // An unclosed bracket is not a valid pattern. The source itself is good, so the error can only
  // come from the marker.
  bad.keyword_end = ScriptValue(u"[");
  host_.NewPage();
  auto test = host_.Create(u"Vantiquery.KeywordTest");
  EXPECT_THAT([&] { TestHost::Call(*test, u"KeywordTest", bad.Args()); },
              ThrowsScriptError(kInvalidProcedureCall));
  EXPECT_EQ(host_.response().text(), u"");
}

}  // namespace
}  // namespace vantiquery
