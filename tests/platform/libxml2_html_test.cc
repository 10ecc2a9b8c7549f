/*
 * Tests the HTML selector and the tree reading beneath it. The selector tests run XPath
 * expressions over small pages: the item expression picks nodes, and the field expressions are
 * then evaluated relative to each node to give its url, title and content. The reading tests parse
 * a page twice, once with script and style texts set aside and once whole, and require the same
 * tree outline from both. Invalid expressions must surface as script errors that name the
 * expression at fault.
 */
#include "src/platform/libxml2_html.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// Collects one {url, title, content} row per item, in UTF-8. The callback's result tells the
// selector whether to go on: with `most` 2, the first row gives 1 < 2 and continues, the second
// gives 2 < 2 and stops. Errors thrown by the selector pass through to the caller, which the test
// of bad expressions relies on.
std::vector<std::vector<std::string>> Items(std::u16string_view page,
                                            const ItemSelectors& selectors, size_t most = 100) {
  std::vector<std::vector<std::string>> items;
  MakeLibxml2HtmlSelector()->ForEachItem(page, selectors, [&](const SelectedItem& item) {
    items.push_back({Utf16ToUtf8(item.url), Utf16ToUtf8(item.title), Utf16ToUtf8(item.content)});
    return items.size() < most;
  });
  return items;
}

// A page as engines send them: unclosed elements, stray end tags, entities, a script.
constexpr std::u16string_view kPage =
    u"<html><head><meta charset=gbk><script>var s = '<li class=r>';</script></head><body>"
    u"<ol><li class=\"r top\"><h2><a href=\"http://a.example/?x=1&amp;y=2\" h=\"ID=1\">"
    u"<b>Alpha</b> &amp; beta</a></h2><p>First &lt;one&gt;\n summary"
    u"<li class=r><h2><a href='/rel'>软件</a></h2></div><p>二</p>"
    u"<li class=ad><h2><a href=\"http://ad.example/\">Ad</a></h2></ol></body></html>";

TEST(Libxml2HtmlSelectorTest, GivesEachFieldsStringValueInDocumentOrder) {
  // Padding the class with spaces matches whole words: "r top" becomes " r top " and contains " r
  // ", while " ad " does not. The "<li class=r>" inside the script is text, so it must yield no
  // item.
  const ItemSelectors selectors{u"//li[contains(concat(' ', @class, ' '), ' r ')]", u"h2/a/@href",
                                u"normalize-space(h2/a)", u"p"};
  // The title loses its extra white space through normalize-space, while the content is the plain
  // string value of p and keeps its line break.
  EXPECT_EQ(Items(kPage, selectors),
            (std::vector<std::vector<std::string>>{
                {"http://a.example/?x=1&y=2", "Alpha & beta", "First <one>\n summary"},
                {"/rel", "软件", "二"}}));
}

TEST(Libxml2HtmlSelectorTest, FieldsMayComputeOrSelectNothing) {
  const struct {
    const char* what;
    std::u16string expression;
    std::string value;
  } cases[] = {
      {"a text", u"concat('x', h2/a/@href)", "xhttp://a.example/?x=1&y=2"},
      {"a number", u"count(.//a)", "1"},
      {"a truth value", u"boolean(h2)", "true"},
      {"an empty node set", u"h3", ""},
      {"no expression", u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // "(//li)[1]" is the first li of the whole document, so there is exactly one item. The
    // expression under test takes the url's place and is evaluated from that li: count(.//a) gives
    // 1 although the page has three links.
    const auto items = Items(kPage, ItemSelectors{u"(//li)[1]", c.expression, u"", u""});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0][0], c.value);
  }
}

TEST(Libxml2HtmlSelectorTest, StopsWhenToldAndSelectsNothingFromNothing) {
  // The page has three li elements, so a size of 2 shows that the callback's false ended the walk.
  EXPECT_EQ(Items(kPage, ItemSelectors{u"//li", u"h2/a/@href", u"", u""}, 2).size(), 2u);
  EXPECT_TRUE(Items(u"", ItemSelectors{u"//li", u"a", u"", u""}).empty());
  EXPECT_TRUE(Items(u"plain text, no markup", ItemSelectors{u"//li", u"a", u"", u""}).empty());
  // An empty item expression selects no items, whereas an empty field expression gives an item
  // with an empty value.
  EXPECT_TRUE(Items(kPage, ItemSelectors{u"", u"a", u"", u""}).empty());
}

// A NUL in a tag would end the parser's reading of the page; controls and noncharacters
// would each be reported as an error. They are dropped before the parse.
TEST(Libxml2HtmlSelectorTest, ControlsAndNoncharactersAreDroppedBeforeTheParse) {
  // The length is passed because the literal contains a NUL, where a constructor taking just the
  // pointer would stop.
  const std::u16string page(
      u"<ol><li class=\"r\0\"><a href=\"/a\x01z\">A\xFFFE</a><li class=r><a href=/c>C</a></ol>",
      73);
  // Guards the hand-counted length: one unit too few would end in "l", one too many in the
  // literal's terminating NUL.
  ASSERT_EQ(page.back(), u'>');
  EXPECT_EQ(Items(page, ItemSelectors{u"//li", u"a/@href", u"a", u""}),
            (std::vector<std::vector<std::string>>{{"/az", "A", ""}, {"/c", "C", ""}}));
}

TEST(Libxml2HtmlSelectorTest, AnExpressionThatIsNotXPathIsNamed) {
  const auto selector = MakeLibxml2HtmlSelector();
  EXPECT_THAT(
      [&] {
        // The unclosed "[" is reported by Check without a page, and the message says which field
        // it came from.
        selector->Check(ItemSelectors{u"//li", u"a/@href", u"a[", u""});
      },
      ThrowsScriptError(kInvalidProcedureCall,
                        HasSubstr("the title expression \"a[\" is not XPath 1.0")));
  EXPECT_THAT(
      [&] {
        Items(kPage, ItemSelectors{u"//li)", u"a", u"", u""});
      },
      ThrowsScriptError(kInvalidProcedureCall, HasSubstr("the item expression")));
  EXPECT_THAT(
      [&] {
        // This is valid XPath but gives a number, so there are no nodes to take as items.
        Items(kPage, ItemSelectors{u"count(//li)", u"a", u"", u""});
      },
      ThrowsScriptError(kInvalidProcedureCall, HasSubstr("\"count(//li)\" gives no set of nodes")));
  // Sound expressions, with an empty one for the content, must not throw; an exception here would
  // fail the test.
  selector->Check(ItemSelectors{u"//li", u"a/@href", u"normalize-space(a)", u""});
}

// The tree with the script and style texts set aside is the one of the whole page, on
// markup that looks like a tag, a comment or an end of such text without being one, or
// the other way round; `aside` tells whether the page could be read with the texts aside.
TEST(Libxml2HtmlReadingTest, SettingScriptTextAsideGivesTheWholePagesTree) {
  const struct {
    std::u16string page;
    // False does not excuse a different tree. For "<div><script>never closed" the texts cannot be
    // set aside, yet the outline must still equal that of the whole reading.
    bool aside;
  } cases[] = {
      {u"<p>a<script>if (a < b && c > d) x = '</p>';</script>b", true},
      {u"<SCRIPT type=\"text/javascript\">q</script><Style media=a>p{}</STYLE >y", true},
      {u"<script>x</scriptx>y</script>z", false},          // the parser goes on after "</scriptx>"
      {u"<script></scripy</x <script>z</script>", false},  // "</" first: an end tag
      {u"<style><p>x</style>", false},
      {u"<script/>z<p><script a=\"b\"/>y<script a=b/>x</script>w", true},
      {u"<script async/>y<script>" + std::u16string(3000, u'x') + u"</script>", true},
      {u"<p a=\"<script>\" b='>' c=d>x</p><script>s</script>", true},
      {u"<p =a <script>y</script>z<p a = \"x\"<script>w</script>v", true},
      {u"<p a=\"x\"/b><script>y</script><p 1x=\">\" <script>z</script>", true},
      {u"<!-- <script>x</script> --><script>y</script><!--a--!><script>z</script>", true},
      {u"<!--><script>x</script>--><!---->z<!--->a--><script>y</script>", true},
      {u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
       u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><script>y</script>",
       true},
      {u"<!DOCTYPE html \"<script>\" ><script>y</script>", false},
      {u"<?xml version=\"1.0\"?><? <script>x</script><?pi <script>y</script>z", true},
      {u"</div <script>x</script>y</ <script>z</script></3 <style>w</style>", true},
      {u"<3<script>x</script>< script>y</script><_x a=<script>z</script>", true},
      {u"<title><script>x</script></title><textarea><style>y</style></textarea>", true},
      {u"<script>a\r\nb\t中文 \U0001F600</script>", true},
      {std::u16string(u"<script>a\0b</script>", 20), true},
      {u"<script>a\x01"
       u"b\xFFFE</script>",
       true},
      {std::u16string(u"<p a=b\0c><script>x</script>z", 28), true},
      {u"<div><script>x</script", false},  // an end tag without its ">"
      {u"<div><script>never closed", false},
      {u"<p a=\"never closed><script>x</script>", false},
      {u"<!-- never closed <script>x</script>", false},
      {u"", false},  // no tree at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.page));
    const HtmlTreeOutline aside = OutlineHtmlTree(c.page, HtmlReading::kRawTextAside);
    // The whole reading is the reference for the tree, and must never report that texts were set
    // aside.
    const HtmlTreeOutline whole = OutlineHtmlTree(c.page, HtmlReading::kWhole);
    EXPECT_EQ(aside.text, whole.text);
    EXPECT_EQ(aside.raw_text_aside, c.aside);
    EXPECT_FALSE(whole.raw_text_aside);
  }
}

TEST(Libxml2HtmlReadingTest, EnginePagesAreReadWithTheirScriptTextAside) {
  const std::filesystem::path folder =
      std::filesystem::path(VANTIQUERY_SOURCE_DIR) / "tests/data/real-pages";
  for (const char* file : {"baidu-hello.html", "bing-hello.html", "google-hello.html"}) {
    SCOPED_TRACE(file);
    // A file that cannot be opened reads as an empty string, which the size check below turns into
    // a clear failure before any parsing.
    std::ifstream in(folder / file, std::ios::binary);
    const std::u16string page = Utf8ToUtf16(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_GT(page.size(), 10'000u);
    const HtmlTreeOutline aside = OutlineHtmlTree(page, HtmlReading::kRawTextAside);
    // Without this check, equal outlines could also come from a page whose texts had not been set
    // aside, and would then show nothing about that reading.
    EXPECT_TRUE(aside.raw_text_aside);
    EXPECT_EQ(aside.text, OutlineHtmlTree(page, HtmlReading::kWhole).text);
  }
}

}  // namespace
}  // namespace vantiquery
