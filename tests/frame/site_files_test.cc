/*
 * Checks that the name of a keyword index file yields the keyword code it was built from, and that
 * other names are refused.
 */
#include "src/frame/site_files.h"
#include "src/frame/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantiquery {
namespace {

TEST(SiteFilesTest, TheIndexFileNameReadsBack) {
  EXPECT_EQ(ParseKeywordIndexFileName(u"97-98.xml"), u"97-98");
  const std::u16string path = KeywordIndexPath(u"index", u"12-3");
  // substr(6) drops the folder "index" and the separator after it.
  EXPECT_EQ(ParseKeywordIndexFileName(std::u16string_view(path).substr(6)), u"12-3");
  for (const std::u16string& name :
       std::initializer_list<std::u16string>{u"", u".xml", u"12", u"12.XML", u"1a.xml", u"../1.xml",
                                             std::u16string(51, u'1') + u".xml"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_FALSE(ParseKeywordIndexFileName(name).has_value());
  }
  // Fifty characters is the longest code accepted, the same length at which KeywordEncode cuts.
  EXPECT_TRUE(ParseKeywordIndexFileName(std::u16string(50, u'1') + u".xml").has_value());
}

}  // namespace
}  // namespace vantiquery
