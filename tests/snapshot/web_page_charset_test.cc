/*
 * Holds WebPageCharset, which reads the character set named by a page's Content-Type meta tag,
 * against the patterns it stands for. The result is no value when no tag is recognised, the
 * caller's default when a tag gives no usable name, and otherwise the name. Fixed rows pin the odd
 * cases for both versions, random pages look for differences between them, and long runs of white
 * space go through the scan alone.
 */
#include "src/snapshot/web_page_charset.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "src/frame/text.h"
#include "tests/fakes/pattern_references.h"
#include "tests/snapshot/random_text.h"

namespace vantiquery {
namespace {

// Letter case, quotes and spacing in the tag may vary, but http-equiv has to come before content.
// The row with Charset= shows that a tag can be recognised while its name is not read, which gives
// the default.
TEST(WebPageCharsetTest, CasesOfTheMetaTag) {
  const struct {
    const char* what;
    std::u16string page;
    // No value means that no tag was recognised, which differs from a recognised tag that gives
    // the default.
    std::optional<std::u16string> name;
  } cases[] = {
      {"the usual tag",
       u"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", u"utf-8"},
      {"no quotes, odd spacing and case",
       u"< META  HTTP-EQUIV = content-type CONTENT= TEXT/HTML;charset = gb2312 >", u"gb2312"},
      {"Charset with a capital C names the default",
       u"<meta http-equiv=\"Content-Type\" content=\"text/html; Charset=utf-8\">", u"DEFAULT"},
      {"the first of two tags decides",
       u"<meta http-equiv='Content-Type' content='text/html; charset=big5'>"
       u"<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>",
       u"big5"},
      {"an empty name names the default",
       u"<meta http-equiv=Content-Type content=text/html;charset=>", u"DEFAULT"},
      {"content before http-equiv is not recognised",
       u"<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">", std::nullopt},
      {"a bare charset attribute is not recognised", u"<meta charset=\"utf-8\">", std::nullopt},
      {"a bar counts as a quote",
       u"<meta http-equiv=|Content-Type| content=|text/html; charset=koi8-r|>", u"koi8-r"},
      {"a name with an underscore",
       u"<meta http-equiv=Content-Type content=\"text/html; "
       u"charset=shift_jis\">",
       u"shift_jis"},
      {"no tag", u"<html><body>charset=utf-8</body></html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WebPageCharset(c.page, u"DEFAULT"), c.name);
    EXPECT_EQ(WebPageCharsetByPatterns(c.page, u"DEFAULT"), c.name);
  }
  // A tag that names the default, when the default is empty, lets the next tag decide.
  const std::u16string two_tags =
      u"<meta http-equiv=Content-Type content=text/html;Charset=x>"
      u"<meta http-equiv=Content-Type content=text/html;charset=euc-kr>";
  EXPECT_EQ(WebPageCharset(two_tags, u""), u"euc-kr");
  // An optional without a value never equals a string, so this also requires the tag to be
  // reported as found.
  EXPECT_EQ(WebPageCharset(u"<meta http-equiv=Content-Type content=text/html;Charset=x>", u""),
            u"");
}

TEST(WebPageCharsetTest, GivesWhatThePatternsGive) {
  // Some pieces fall one character short of what the tag needs, such as http-equi, Content-Typ and
  // text/html without its semicolon. Others lie at the edges of case folding and white space,
  // where the scan has to follow the pattern: U+017F and U+212A fold to s and k in Unicode, and
  // U+00A0 and U+3000 are spaces outside ASCII.
  constexpr std::u16string_view kFragments[] = {u"<",
                                                u"< ",
                                                u"meta",
                                                u"META",
                                                u"Meta ",
                                                u"http-equiv",
                                                u"HTTP-EQUIV",
                                                u"http-equi",
                                                u"=",
                                                u" = ",
                                                u"\"",
                                                u"'",
                                                u"|",
                                                u"`",
                                                u"Content-Type",
                                                u"content-type",
                                                u"Content-Typ",
                                                u"content",
                                                u"CONTENT",
                                                u"text/html;",
                                                u"TEXT/HTML;",
                                                u"text/html",
                                                u"Charset",
                                                u"charset",
                                                u"CHARSET",
                                                u"utf-8",
                                                u"gb2312",
                                                u"-",
                                                u"_",
                                                u"x",
                                                u" ",
                                                u"\t",
                                                u"\n",
                                                u"\v",
                                                u"\u00A0",
                                                u"\u3000",
                                                u">",
                                                u"\u017F",
                                                u"\u212A"};
  // Whole declarations among the pieces, so that most texts hold one or more.
  constexpr std::u16string_view kDeclarations[] = {
      u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
      u"<META HTTP-EQUIV='content-type' CONTENT='TEXT/HTML;CHARSET=GBK'>",
      u"<meta http-equiv=Content-Type content=text/html;Charset=>"};
  std::mt19937 random(5);
  // Both ends can be drawn, so with three declarations the values are 0 to 3. The value 3 is no
  // valid index and means that no declaration is added, which happens in about one page in four.
  std::uniform_int_distribution<size_t> declaration(0, std::size(kDeclarations));
  for (int n = 0; n < 6000; ++n) {
    std::u16string page = RandomText(random, kFragments, 30);
    const size_t which = declaration(random);
    if (which < std::size(kDeclarations)) page += kDeclarations[which];
    page += RandomText(random, kFragments, 30);
    for (const std::u16string_view default_charset : {u"DEFAULT", u""}) {
      const auto expected = WebPageCharsetByPatterns(page, default_charset);
      const auto actual = WebPageCharset(page, default_charset);
      // Compares the optionals themselves, so a missing value and an empty name count as
      // different.
      if (actual != expected) {
        ADD_FAILURE() << "page: " << Utf16ToUtf8(page)
                      << "\nscan:     " << Utf16ToUtf8(actual.value_or(u"(none)"))
                      << "\npatterns: " << Utf16ToUtf8(expected.value_or(u"(none)"));
        // A break would leave only the loop over the defaults; the return ends the test at the
        // first mismatch.
        return;
      }
    }
  }
}

TEST(WebPageCharsetTest, WhiteSpaceAroundOptionalQuotesIsScannedOnce) {
  // The pattern could split each run of white space around its optional quotes in every
  // way before giving up; the scan tries each "<" once.
  const std::u16string spaces(100'000, u' ');
  // The last word lacks its l, so the mismatch comes only after all three runs have been passed. A
  // run of 100,000 spaces can be split around an absent quote in 100,001 ways, and the choices for
  // the separate runs multiply.
  const std::u16string page = u"<meta http-equiv=" + spaces + u"Content-Type" + spaces +
                              u"content=" + spaces + u"text/htm;";
  EXPECT_EQ(WebPageCharset(page, u"DEFAULT"), std::nullopt);
  // The same three runs before a complete declaration give the name, so it is not their length
  // that makes the first page fail. The name ends with the page, without a closing quote or >.
  const std::u16string found = u"<meta http-equiv=" + spaces + u"Content-Type" + spaces +
                               u"content=" + spaces + u"text/html;charset=utf-8";
  EXPECT_EQ(WebPageCharset(found, u"DEFAULT"), u"utf-8");
}

}  // namespace
}  // namespace vantiquery
