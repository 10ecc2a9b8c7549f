/*
 * Runs the Vantiquery.EngineTest object on small result pages from the fixture server and compares
 * what it writes into the response with exact strings. A test sets up a route and a profile that
 * cuts its markers, then calls the object through the test host and reads the response text. The
 * cases cover item order, escaping, runs that write nothing, keyword encoding and an error halfway
 * through the items.
 */
#include "src/harvest/engine_test_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/harvest/engine_page_fixture.h"

namespace vantiquery {
namespace {

class EngineTestPageTest : public EnginePageTest {
 protected:
  // Runs the engine test on a new page and returns what it wrote into the page.
  std::u16string Test(const EngineProfileArgs& profile) {
    // Callers compare the whole response text, several times in one test, so every run has to
    // start with an empty response.
    host_.NewPage();
    auto engine_test = host_.Create(u"Vantiquery.EngineTest");
    TestHost::Call(*engine_test, u"EngineTest", profile.Args());
    return host_.response().text();
  }
};

TEST_F(EngineTestPageTest, WritesEveryCompleteItem) {
  const EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(60)));
  std::u16string expected;
  for (int n = 1; n <= 60; ++n) {
    const std::u16string number = Utf8ToUtf16(std::to_string(n));
    expected += u"Title " + number + u"<br>Summary " + number + u"<br>http://r.example/" + number +
                u"<br><br>";
  }
  EXPECT_EQ(Test(profile), expected);
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "Temp"));  // and no file
}

// Title and address differ in depth of escaping. The title A<B becomes A&lt;B and then A&amp;lt;B,
// while the & in the address is escaped once, to &amp;.
TEST_F(EngineTestPageTest, ItemLinesAreEscapedForThePage) {
  const struct {
    const char* what;
    PageItem item;
    std::u16string written;
  } cases[] = {
      {"escaped title and address",
       {u"p?a=1&b=2", u"A<B", u"x"},
       u"A&amp;lt;B<br>x<br>p?a=1&amp;b=2<br><br>"},
      {"an ordinary address as it is",
       {u"http://e.example/a?b=c", u"T", u"S"},
       u"T<br>S<br>http://e.example/a?b=c<br><br>"},
      {"markup in the address",
       {u"p?q=<b>&t=\"1\"", u"T", u"S"},
       u"T<br>S<br>p?q=&lt;b&gt;&amp;t=&quot;1&quot;<br><br>"},
      {"no summary: the cleaned title twice",
       {u"http://e.example/", u"<b>Big</b> news", u""},
       u"Big news<br>Big news<br>http://e.example/<br><br>"},
      {"a title of markup only writes nothing", {u"http://e.example/", u"<b></b>", u"S"}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Test(ServeEngine("/search", EnginePage({c.item}))), c.written);
  }
}

TEST_F(EngineTestPageTest, ErrorPageOrFailedFetchWritesNothing) {
  // The 404 body holds two complete items, so empty output here comes from the failed fetch and
  // not from a lack of items to cut.
  server_.Route("/missing", {404, {}, EnginePage(NumberedItems(2))});
  const std::string results = EnginePage(NumberedItems(2));
  const struct {
    const char* what;
    std::u16string error_html;
    std::string path;
  } cases[] = {
      {"error text in the page", u"Title 2", "/search"},
      {"empty error text, page fetched", u"", "/search"},
      {"failed fetch", u"No results found", "/missing"},
  };
  server_.Route("/search", {200, {}, results});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineProfileArgs profile;
    profile.url = ScriptValue(Utf8ToUtf16(server_.Url(c.path)));
    profile.error_html = ScriptValue(c.error_html);
    EXPECT_EQ(Test(profile), u"");
  }
}

TEST_F(EngineTestPageTest, IdAndEngineNameDoNotChangeTheOutput) {
  EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(2)));
  const std::u16string reference = Test(profile);
  // With an empty reference the comparisons below would also pass for runs that write nothing.
  ASSERT_NE(reference, u"");
  const struct {
    const char* what;
    ScriptValue value;
  } cases[] = {
      {"empty", ScriptValue()}, {"null", ScriptValue::Null()}, {"markup", ScriptValue(u"<x>&")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    profile.id = c.value;
    profile.search_engine = c.value;
    EXPECT_EQ(Test(profile), reference);
  }
}

TEST_F(EngineTestPageTest, KeywordInUtf8LeavesThePageIn936) {
  EngineProfileArgs profile = ServeEngine("/search", EnginePage(NumberedItems(1)));
  profile.keyword = ScriptValue(u"中文");
  profile.keyword_gb_to_utf8 = ScriptValue(1);
  EXPECT_EQ(Test(profile), u"Title 1<br>Summary 1<br>http://r.example/1<br><br>");
  // The two characters are U+4E2D and U+6587, in UTF-8 the bytes E4 B8 AD and E6 96 87, each
  // percent-encoded in the query.
  EXPECT_EQ(server_.Requests().back().target, "/search?q=%E4%B8%AD%E6%96%87");
  EXPECT_EQ(host_.response().code_page(), kCodePageGbk);
}

TEST_F(EngineTestPageTest, ErrorKeepsTheItemsWrittenBeforeIt) {
  // The second item's address end marker lies only before its start marker.
  const std::string page = Utf16ToUtf8(
      u"<ul><li><u>http://a/</u><t>A</t></li>\n"
      u"<li></u><u>http://b/<t>B</t></li></ul>");
  const EngineProfileArgs profile = ServeEngine("/search", page);
  host_.NewPage();
  auto engine_test = host_.Create(u"Vantiquery.EngineTest");
  // Called directly instead of through Test(), which would be left by the exception before it
  // could return the text written so far.
  EXPECT_THAT([&] { TestHost::Call(*engine_test, u"EngineTest", profile.Args()); },
              ThrowsScriptError(kInvalidProcedureCall));
  // The first item has no summary, so its title fills both lines.
  EXPECT_EQ(host_.response().text(), u"A<br>A<br>http://a/<br><br>");
}

}  // namespace
}  // namespace vantiquery
