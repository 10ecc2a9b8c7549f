/*
 * Covers the escaping HTML builder and the page frame built on it. Generated pages stream
 * PageStart, their content and PageEnd into one Html, while static pages state the same frame
 * settings in a leading comment that FrameStaticPage reads and replaces. Text is escaped unless
 * wrapped in Markup or passed to Raw, and the frame tests rely on that for titles and keywords.
 * Results are UTF-16, converted to UTF-8 here only so that the matchers can search them.
 */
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
  // Holds all five characters that are escaped, and goes into both an attribute and element
  // content, because the builder escapes the same way in either place.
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
  // The explicit length of 3 is needed: a view built from the bare literal would stop at the NUL
  // and never carry it into the builder.
  nul << Markup(u"<q>") << std::u16string_view(u"a\0b", 3) << Markup(u"</q>");
  EXPECT_EQ(nul.text(), u"<q>a\uFFFDb</q>");
}

TEST(PageFrameTest, GeneratedPagesShareTheFrame) {
  PageFrame frame;
  frame.title = u"搜索 <x>";
  frame.keyword = u"a\"b";
  frame.head << Markup(u"<meta name=\"robots\" content=\"noindex\">\n");
  // The code page decides the charset names in the markup, not the encoding of this string, which
  // is still UTF-16. That is why the Chinese title can be matched below even though the page says
  // gbk.
  const std::u16string page = (PageStart(frame, kCodePageGbk) << PageEnd()).text();
  const std::string text = Utf16ToUtf8(page);
  EXPECT_THAT(text, HasSubstr("<meta charset=\"gbk\">"));
  EXPECT_THAT(text, HasSubstr("<title>搜索 &lt;x&gt;</title>"));
  // The frame's own head markup comes last, directly before the closing tag, and is not escaped
  // because it was added as Markup.
  EXPECT_THAT(text, HasSubstr("<meta name=\"robots\" content=\"noindex\">\n</head>"));
  EXPECT_THAT(text,
              HasSubstr("id=\"keyword-box\" type=\"search\" name=\"keyword\" value=\"a&quot;b\""));
  EXPECT_THAT(text, HasSubstr("accept-charset=\"gbk\""));
  // PageEnd follows PageStart with no content between them, so the main element is empty and the
  // footer comes straight after it.
  EXPECT_THAT(text, HasSubstr("<main id=\"main\" tabindex=\"-1\">\n</main>\n<footer>"));
  EXPECT_TRUE(text.ends_with("</html>\n"));

  // PageStart leaves the frame usable, so the same one serves again with only the header switched
  // off.
  frame.search_header = false;
  EXPECT_THAT(Utf16ToUtf8(PageStart(frame, kCodePageUtf8).text()), Not(HasSubstr("<header")));
}

// What every page offers a browser and a keyboard: the language, the OpenSearch
// description, a skip link before the header that leads to <main>, and the footer's links
// told apart from its text by more than colour.
TEST(PageFrameTest, EveryPageHasTheSameLandmarksAndLinks) {
  for (const bool search_header : {true, false}) {
    SCOPED_TRACE(search_header ? "with the search header" : "without it");
    PageFrame frame;
    frame.search_header = search_header;
    frame.main_attributes << Markup(u" class=\"home\"");
    const std::string text = Utf16ToUtf8((PageStart(frame, kCodePageGbk) << PageEnd()).text());
    EXPECT_THAT(text, HasSubstr("<html lang=\"zh-CN\">"));
    EXPECT_THAT(text,
                HasSubstr("<link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg\">"));
    EXPECT_THAT(text,
                HasSubstr("<link rel=\"search\" type=\"application/opensearchdescription+xml\" "
                          "title=\"Vantiquery\" href=\"/opensearch.xml\">\n</head>"));
    EXPECT_THAT(text, HasSubstr("<body>\n<a class=\"skip-link\" href=\"#main\">跳到正文</a>\n"));
    // The tabindex of -1 lets the skip link move focus to the main element without adding it to
    // the tab order. Extra attributes are appended after the fixed ones.
    EXPECT_THAT(text, HasSubstr("<main id=\"main\" tabindex=\"-1\" class=\"home\">"));
    const size_t skip = text.find("skip-link");
    const size_t header = text.find("<header");
    if (search_header) {
      EXPECT_LT(skip, header);
      EXPECT_THAT(text, HasSubstr("<form class=\"search\" role=\"search\""));
    } else {
      // Without the search header the element must be missing altogether, not just empty.
      EXPECT_EQ(header, std::string::npos);
    }
    for (const char* link :
         {"<a href=\"/stats\">统计</a>", "<a href=\"/preferences.html\">设置</a>",
          "<a href=\"/admin/\">管理</a>"}) {
      EXPECT_THAT(text, HasSubstr(link));
    }
  }
}

TEST(PageFrameTest, AStaticPageStatesItsFrame) {
  // Each line of the leading comment is a key, a colon and a value. The title is text, so its &
  // becomes &amp;, while the body, main and head values are markup and are copied as written,
  // including the {{index}} placeholder. The script key may repeat, and its files are loaded in
  // the order given, after the main element and before the footer.
  const Result<std::u16string> framed = FrameStaticPage(
      u"<!--frame\ntitle: 结果 & 更多\nheader: none\nbody: class=\"home\" data-x=\"{{index}}\"\n"
      u"main: class=\"home\"\nhead: <meta name=\"x\" content=\"y\">\nscript: /js/a.js\n"
      u"script: /js/b.js\n-->\n<h1>内容</h1>\n",
      kCodePageUtf8);
  ASSERT_TRUE(framed.ok()) << framed.error();
  const std::string text = Utf16ToUtf8(*framed);
  EXPECT_THAT(text, HasSubstr("<title>结果 &amp; 更多</title>"));
  EXPECT_THAT(text, HasSubstr("<meta name=\"x\" content=\"y\">\n</head>\n"
                              "<body class=\"home\" data-x=\"{{index}}\">\n"
                              "<a class=\"skip-link\" href=\"#main\">跳到正文</a>\n"
                              "<main id=\"main\" tabindex=\"-1\" class=\"home\">\n"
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
    // Must stop the test here, since the error text is only meaningful on a failed result.
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace vantiquery
