#include "src/platform/libxml2_html.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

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
  const ItemSelectors selectors{u"//li[contains(concat(' ', @class, ' '), ' r ')]", u"h2/a/@href",
                                u"normalize-space(h2/a)", u"p"};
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
    const auto items = Items(kPage, ItemSelectors{u"(//li)[1]", c.expression, u"", u""});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0][0], c.value);
  }
}

TEST(Libxml2HtmlSelectorTest, StopsWhenToldAndSelectsNothingFromNothing) {
  EXPECT_EQ(Items(kPage, ItemSelectors{u"//li", u"h2/a/@href", u"", u""}, 2).size(), 2u);
  EXPECT_TRUE(Items(u"", ItemSelectors{u"//li", u"a", u"", u""}).empty());
  EXPECT_TRUE(Items(u"plain text, no markup", ItemSelectors{u"//li", u"a", u"", u""}).empty());
  EXPECT_TRUE(Items(kPage, ItemSelectors{u"", u"a", u"", u""}).empty());
}

TEST(Libxml2HtmlSelectorTest, AnExpressionThatIsNotXPathIsNamed) {
  const auto selector = MakeLibxml2HtmlSelector();
  EXPECT_THAT(
      [&] {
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
        Items(kPage, ItemSelectors{u"count(//li)", u"a", u"", u""});
      },
      ThrowsScriptError(kInvalidProcedureCall, HasSubstr("\"count(//li)\" gives no set of nodes")));
  selector->Check(ItemSelectors{u"//li", u"a/@href", u"normalize-space(a)", u""});
}

}  // namespace
}  // namespace vantiquery
