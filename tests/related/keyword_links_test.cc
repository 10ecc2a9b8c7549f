#include "src/related/keyword_links.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "src/frame/text.h"
#include "tests/snapshot/random_text.h"

namespace vantiquery {
namespace {

TEST(KeywordLinksTest, OrdinaryWordsComeOutAsTheyAre) {
  for (const std::u16string_view word :
       {u"软件包", u"debian", u"apt get", u"c-lang.org", u"x_1", u""}) {
    SCOPED_TRACE(Utf16ToUtf8(word));
    EXPECT_EQ(KeywordListItem(word),
              u"<br>\u00B7<a href=\\\"search.asp?keyword=" + std::u16string(word) +
                  u"\\\" style=\\\"line-height: 150%;\\\">" + std::u16string(word) + u"</a>");
  }
}

TEST(KeywordLinksTest, EachPlaceHasItsEscape) {
  const struct {
    std::u16string word, address, text;
  } cases[] = {
      {u"a&b=c", u"a%26b%3Dc", u"a&amp;b=c"},
      {u"100% + 1?#x", u"100%25 %2B 1%3F%23x", u"100% + 1?#x"},
      {u"\"><script>", u"%22%3E%3Cscript%3E", u"&quot;&gt;&lt;script&gt;"},
      {u"it's", u"it%27s", u"it&#39;s"},
      {u"c:\\dir\\", u"c:%5Cdir%5C", u"c:&#92;dir&#92;"},
      {u"two\r\nlines", u"two%0D%0Alines", u"two&#13;&#10;lines"},
      {u"tab\there\u007F", u"tab%09here%7F", u"tab\there\u007F"},
      {u"\u2028\u2029", u"&#8232;&#8233;", u"&#8232;&#8233;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.word));
    EXPECT_EQ(KeywordLinkAddressValue(c.word), c.address);
    EXPECT_EQ(KeywordLinkText(c.word), c.text);
  }
}

// What a double-quoted script string would make of the item: the text between the
// quotes with its escapes undone, or nothing when the item would end the string, hold a
// line break, an escape other than \" or the end of a script element.
std::optional<std::u16string> ReadAsScriptString(std::u16string_view item) {
  std::u16string html;
  for (size_t i = 0; i < item.size(); ++i) {
    const char16_t unit = item[i];
    if (unit == u'"' || unit == u'\r' || unit == u'\n' || unit == 0x2028 || unit == 0x2029) {
      return std::nullopt;
    }
    if (unit == u'\\') {
      if (i + 1 >= item.size() || item[i + 1] != u'"') return std::nullopt;
      ++i;
      html.push_back(u'"');
      continue;
    }
    html.push_back(unit);
  }
  if (AsciiLower(item).find(u"</script") != std::u16string::npos) return std::nullopt;
  return html;
}

TEST(KeywordLinksTest, NoWordLeavesItsPlace) {
  constexpr std::u16string_view kFragments[] = {
      u"a",         u"中", u" ",      u"\"",     u"'",      u"\\",       u"\\\"",       u"<", u">",
      u"</script>", u"&",  u"&amp;",  u"%",      u"#",      u"+",        u"=",          u"?", u"\r",
      u"\n",        u"\t", u"\u2028", u"\u2029", u"\u0001", u"onclick=", u"javascript:"};
  std::mt19937 random(9);
  for (int n = 0; n < 5000; ++n) {
    const std::u16string word = RandomText(random, kFragments, 12);
    const std::u16string item = KeywordListItem(word);
    const std::optional<std::u16string> html = ReadAsScriptString(item);
    ASSERT_TRUE(html.has_value()) << Utf16ToUtf8(item);
    // The HTML the string holds: the fixed start, the address up to its closing quote,
    // the fixed middle, the text up to "</a>".
    const std::u16string start = u"<br>\u00B7<a href=\"search.asp?keyword=";
    const std::u16string middle = u"\" style=\"line-height: 150%;\">";
    ASSERT_TRUE(html->starts_with(start)) << Utf16ToUtf8(*html);
    const size_t address_end = html->find(u'"', start.size());
    ASSERT_EQ(html->compare(address_end, middle.size(), middle), 0) << Utf16ToUtf8(*html);
    // The two line separators stand as references, which the attribute reads back.
    const std::u16string address = ReplaceAll(
        ReplaceAll(html->substr(start.size(), address_end - start.size()), u"&#8232;", u""),
        u"&#8233;", u"");
    const std::u16string text =
        html->substr(address_end + middle.size(), html->size() - address_end - middle.size() - 4);
    ASSERT_TRUE(html->ends_with(u"</a>"));
    // Nothing in the address ends the parameter or the attribute, nothing in the text
    // opens a tag.
    for (const char16_t unit : address) {
      ASSERT_EQ(std::u16string_view(u"&#+=?\"'<>\\\r\n").find(unit), std::u16string_view::npos)
          << Utf16ToUtf8(address);
    }
    ASSERT_EQ(text.find(u'<'), std::u16string::npos) << Utf16ToUtf8(text);
  }
}

}  // namespace
}  // namespace vantiquery
