#include "host/pages/page_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/pages/html.h"
#include "src/frame/page_context.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(HtmlTest, TextIsEscapedMarkupAndLibraryHtmlAreNot) {
  Html html;
  const std::u16string keyword = u"<b>\"&'";
  html << Markup(u"<p title=\"") << keyword << Markup(u"\">") << keyword << Markup(u"</p>") << 42LL;
  html.Raw(u"<br>");
  EXPECT_EQ(html.text(),
            u"<p title=\"&lt;b&gt;&quot;&amp;&#39;\">&lt;b&gt;&quot;&amp;&#39;</p>42<br>");
  // A literal given as text is text too: only Markup makes markup.
  Html literal;
  literal << u"<script>";
  EXPECT_EQ(literal.text(), u"&lt;script&gt;");
  // A NUL in text is written as the replacement character, never raw.
  Html nul;
  nul << Markup(u"<q>") << std::u16string_view(u"a\0b", 3) << Markup(u"</q>");
  EXPECT_EQ(nul.text(), u"<q>a\uFFFDb</q>");
}

TEST(PageFrameTest, GeneratedPagesShareTheFrame) {
  PageFrame frame;
  frame.title = u"搜索 <x>";
  frame.keyword = u"a\"b";
  frame.head << Markup(u"<meta name=\"robots\" content=\"noindex\">\n");
  const std::u16string page = (PageStart(frame, kCodePageGbk) << PageEnd()).text();
  const std::string text = Utf16ToUtf8(page);
  EXPECT_THAT(text, HasSubstr("<meta charset=\"gbk\">"));
  EXPECT_THAT(text, HasSubstr("<title>搜索 &lt;x&gt;</title>"));
  EXPECT_THAT(text, HasSubstr("<meta name=\"robots\" content=\"noindex\">\n</head>"));
  EXPECT_THAT(text,
              HasSubstr("id=\"keyword-box\" type=\"search\" name=\"keyword\" value=\"a&quot;b\""));
  EXPECT_THAT(text, HasSubstr("accept-charset=\"gbk\""));
  EXPECT_THAT(text, HasSubstr("<main>\n</main>\n<footer>"));
  EXPECT_TRUE(text.ends_with("</html>\n"));

  frame.search_header = false;
  EXPECT_THAT(Utf16ToUtf8(PageStart(frame, kCodePageUtf8).text()), Not(HasSubstr("<header")));
}

TEST(PageFrameTest, AStaticPageStatesItsFrame) {
  const Result<std::u16string> framed = FrameStaticPage(
      u"<!--frame\ntitle: 结果 & 更多\nheader: none\nbody: class=\"home\" data-x=\"{{index}}\"\n"
      u"main: class=\"home\"\nhead: <meta name=\"x\" content=\"y\">\nscript: /js/a.js\n"
      u"script: /js/b.js\n-->\n<h1>内容</h1>\n",
      kCodePageUtf8);
  ASSERT_TRUE(framed.ok()) << framed.error();
  const std::string text = Utf16ToUtf8(*framed);
  EXPECT_THAT(text, HasSubstr("<title>结果 &amp; 更多</title>"));
  EXPECT_THAT(text, HasSubstr("<meta name=\"x\" content=\"y\">\n</head>\n"
                              "<body class=\"home\" data-x=\"{{index}}\">\n<main class=\"home\">\n"
                              "<h1>内容</h1>\n</main>\n<script src=\"/js/a.js\"></script>\n"
                              "<script src=\"/js/b.js\"></script>\n<footer>"));
  EXPECT_THAT(text, Not(HasSubstr("<header")));
  EXPECT_THAT(text, Not(HasSubstr("<!--frame")));

  // A page of its own is left as it is.
  EXPECT_EQ(*FrameStaticPage(u"<!DOCTYPE html><p>x</p>", kCodePageUtf8),
            u"<!DOCTYPE html><p>x</p>");

  const struct {
    const char* label;
    std::u16string page;
    const char* error;
  } broken[] = {
      {"no end", u"<!--frame\ntitle: x\n<p>", "does not end"},
      {"an unknown key", u"<!--frame\ntitle: x\nfooter: none\n-->\n", "line 3"},
      {"a header it does not have", u"<!--frame\nheader: big\n-->\n", "line 2"},
      {"no colon", u"<!--frame\n\ntitle\n-->\n", "line 3"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.label);
    const Result<std::u16string> result = FrameStaticPage(c.page, kCodePageGbk);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace vantiquery
