/*
 * Checks how MapSitePath turns a script's path into an absolute one under the site folder, and
 * that it throws a script error for a path that would leave it. Accepted and refused paths each
 * have a table; the last test has no site folder.
 */
#include "host/config/site_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

TEST(MapSitePathTest, MapsInsideTheSite) {
  const struct {
    // Relative paths start here, so "admin" with "..\index\x.xml" climbs to the root and gives
    // index/x.xml; a leading slash or backslash ignores it.
    std::string page_folder;
    std::u16string path;
    std::string mapped;
  } cases[] = {
      {"", u"Temp\\2_947181.xml", "/srv/site/Temp/2_947181.xml"},
      {"", u"Temp/2_947181.xml", "/srv/site/Temp/2_947181.xml"},
      {"admin", u"..\\index\\x.xml", "/srv/site/index/x.xml"},
      {"admin", u"Temp\\a.xml", "/srv/site/admin/Temp/a.xml"},
      {"admin", u"/index/x.xml", "/srv/site/index/x.xml"},  // from the root
      {"admin", u"\\index\\x.xml", "/srv/site/index/x.xml"},
      {"", u"./a/./b//c", "/srv/site/a/b/c"},
      {"", u"", "/srv/site"},
      {"", u"中文.xml", "/srv/site/中文.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapped);
    // The site folder's trailing slash must not be doubled, nor kept for an empty path.
    EXPECT_EQ(MapSitePath("/srv/site/", c.page_folder, c.path), c.mapped);
  }
}

TEST(MapSitePathTest, RefusesToLeaveTheSite) {
  const struct {
    std::string page_folder;
    // "a/../../b" is refused because its second ".." climbs above the root, though "b" follows.
    // The explicit length 3 keeps the embedded null in the string.
    std::u16string path;
  } cases[] = {
      {"", u".."},
      {"", u"..\\..\\etc\\passwd"},
      {"admin", u"../../etc/passwd"},
      {"", u"/../etc"},
      {"", u"a/../../b"},
      {"", u"C:\\Windows"},
      {"", std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path));
    EXPECT_THAT([&] { MapSitePath("/srv/site", c.page_folder, c.path); },
                ThrowsScriptError(kInvalidProcedureCall).Where("Server.MapPath"));
  }
}

using ::testing::HasSubstr;

TEST(MapSitePathTest, RefusesASiteWithoutAFolder) {
  EXPECT_THAT([] { MapSitePath("", "", u"tmp/x.xml"); },
              ThrowsScriptError(kInvalidProcedureCall, HasSubstr("the site has no folder")));
}

}  // namespace
}  // namespace vantiquery
