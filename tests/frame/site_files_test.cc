/*
 * Checks that the readers of the two redirect scripts and of the index file name undo what the
 * builders write, and refuse texts that do not fit. Accepted input is tried alongside rejected
 * input, so a reader that became too lax or too strict would fail here.
 */
#include "src/frame/site_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantiquery {
namespace {

// Each reader gives back exactly what its builder was given, and nothing for a text the
// builder could not have written.
TEST(SiteFilesTest, TheScriptsReadBack) {
  // A count of 0 must come back as 0, distinct from the missing count refused below.
  for (const size_t count : {size_t{0}, size_t{7}, size_t{500}}) {
    const std::optional<ResultsPageTarget> read =
        ParseResultsPageScript(ResultsPageScript(u"0061FFFF", count));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->hex_keyword, u"0061FFFF");
    EXPECT_EQ(read->item_count, count);
  }
  EXPECT_EQ(ParseHarvestAnewScript(HarvestAnewScript(u"a+b%D6%D0")), u"a+b%D6%D0");

  const std::u16string results = ResultsPageScript(u"0061", 3);
  const std::u16string anew = HarvestAnewScript(u"a");
  const struct {
    const char* label;
    std::u16string text;
  } not_scripts[] = {
      {"empty", u""},
      {"the other script", anew},
      {"text before it", u"x" + results},
      {"text after it", results + u"x"},
      {"no count", u"<Script>location.replace('search.html?keyword=0061&tn=');</Script>"},
      {"a count of letters",
       u"<Script>location.replace('search.html?keyword=0061&tn=x');</Script>"},
      {"a keyword not in hexadecimal",
       u"<Script>location.replace('search.html?keyword=00zz&tn=1');</Script>"},
      {"frames", u"<iframe name=\"download\" src=\"download.asp?id=1&keyword=a\"></iframe>"},
  };
  for (const auto& c : not_scripts) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(ParseResultsPageScript(c.text).has_value());
  }
  EXPECT_FALSE(ParseHarvestAnewScript(results).has_value());
  EXPECT_FALSE(ParseHarvestAnewScript(anew + u"x").has_value());
  // The quote inside the keyword would end the script's string literal early, so the text is
  // refused although everything around it fits.
  EXPECT_FALSE(
      ParseHarvestAnewScript(u"<Script>location.replace('search.asp?keyword=a'x&anew=1');</Script>")
          .has_value());
}

TEST(SiteFilesTest, TheIndexFileNameReadsBack) {
  EXPECT_EQ(ParseKeywordIndexFileName(u"97-98.xml"), u"97-98");
  const std::u16string path = KeywordIndexPath(u"index", u"12-3");
  // Skipping 6 units drops the folder name and its separator, leaving 12-3.xml.
  EXPECT_EQ(ParseKeywordIndexFileName(std::u16string_view(path).substr(6)), u"12-3");
  // The stem must be digits and hyphens, at least one and at most 50, the length at which
  // KeywordEncode cuts its code; hence 51 digits fail here and 50 pass below. The extension is
  // matched with its case.
  for (const std::u16string& name :
       std::initializer_list<std::u16string>{u"", u".xml", u"12", u"12.XML", u"1a.xml", u"../1.xml",
                                             std::u16string(51, u'1') + u".xml"}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_FALSE(ParseKeywordIndexFileName(name).has_value());
  }
  EXPECT_TRUE(ParseKeywordIndexFileName(std::u16string(50, u'1') + u".xml").has_value());
}

}  // namespace
}  // namespace vantiquery
