#include "src/platform/pugixml_document.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// A cache file as the library writes it: indented, two items in a list, references and
// CDATA inside the items.
constexpr char16_t kCacheFile[] =
    u"<?xml version=\"1.0\" encoding=\"unicode\"?>\r\n"
    u"<root>\r\n"
    u"  <count>2</count>\r\n"
    u"  <list>\r\n"
    u"    <item>\r\n"
    u"      <title>中文 &amp; &lt;b&gt; &#x4E2D;&#25991;</title>\r\n"
    u"      <url>http://a.example/?x=1&amp;y=2</url>\r\n"
    u"    </item>\r\n"
    u"    <item><title><![CDATA[<raw> & ]]>more</title><url/></item>\r\n"
    u"  </list>\r\n"
    u"</root>\r\n";

TEST(PugixmlDocumentTest, ReadsTheListOfACacheFileInEveryEncoding) {
  struct EncodingCase {
    const char* what;
    std::string bytes;
  };
  const std::u16string text = kCacheFile;
  const std::vector<EncodingCase> cases = {
      {"UTF-16LE with byte-order mark", "\xFF\xFE" + Utf16LeBytes(text)},
      {"UTF-16LE without mark", Utf16LeBytes(text)},
      {"UTF-8", Utf16ToUtf8(text)},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + Utf16ToUtf8(text)},
  };
  const TestFolder folder;
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    folder.WriteBytes("cache.xml", c.bytes);
    const auto document = MakePugixmlDocument();
    ASSERT_TRUE(document->Load(folder / "cache.xml")) << document->LoadError();
    EXPECT_EQ(document->LoadError(), "");

    const XmlNode list = document->DocumentElement().SelectSingleNode(u"list");
    ASSERT_FALSE(list.is_nothing());
    EXPECT_EQ(list.ChildCount(), 2u);  // the white space between the items is not a child
    const std::vector<XmlNode> items = list.Children();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].ChildCount(), 2u);
    EXPECT_EQ(items[0].Text(), u"中文 & <b> 中文http://a.example/?x=1&y=2");
    EXPECT_EQ(items[1].Text(), u"<raw> & more");
    EXPECT_EQ(items[0].SelectSingleNode(u"url").Text(), u"http://a.example/?x=1&y=2");
    EXPECT_EQ(items[1].SelectSingleNode(u"url").Text(), u"");
  }
}

TEST(PugixmlDocumentTest, KeepsTextMixedWithElements) {
  const TestFolder folder;
  folder.WriteBytes("mixed.xml", "<p>one <b>two</b> three<!-- note --></p>");
  const auto document = MakePugixmlDocument();
  ASSERT_TRUE(document->Load(folder / "mixed.xml"));
  const XmlNode root = document->DocumentElement();
  EXPECT_EQ(root.ChildCount(), 3u);  // "one ", <b>, " three"; the comment is dropped
  EXPECT_EQ(root.Text(), u"one two three");
  EXPECT_EQ(root.Children()[0].Text(), u"one ");
}

TEST(PugixmlDocumentTest, AcceptsBackslashesInThePath) {
  const TestFolder folder;
  folder.WriteBytes("a.xml", "<root><list/></root>");
  const auto document = MakePugixmlDocument();
  std::string windows_style = folder.path() + "\\a.xml";
  EXPECT_TRUE(document->Load(windows_style));
  EXPECT_FALSE(document->DocumentElement().SelectSingleNode(u"list").is_nothing());
}

TEST(PugixmlDocumentTest, AMissingElementIsNothingAndUsingItFailsWith424) {
  const TestFolder folder;
  folder.WriteBytes("nolist.xml", "<root><lists/><LIST/><?list x?></root>");
  const auto document = MakePugixmlDocument();
  ASSERT_TRUE(document->Load(folder / "nolist.xml"));
  const XmlNode list = document->DocumentElement().SelectSingleNode(u"list");
  EXPECT_TRUE(list.is_nothing());
  EXPECT_THAT([&] { list.ChildCount(); },
              ThrowsScriptError(kObjectRequired, HasSubstr(folder / "nolist.xml")));
  EXPECT_THROW(list.Text(), ScriptError);
  EXPECT_THROW(list.Children(), ScriptError);
  EXPECT_THROW(list.SelectSingleNode(u"item"), ScriptError);
  EXPECT_THROW(XmlNode().Text(), ScriptError);
}

TEST(PugixmlDocumentTest, AFileThatDoesNotParseLeavesTheDocumentEmpty) {
  struct BadCase {
    const char* what;
    const char* name;
    std::string bytes;  // nothing is written when empty
  };
  const std::vector<BadCase> cases = {
      {"element not closed", "open.xml", "<root><list></root>"},
      {"text after the root", "trailing.xml", "<root/>x<more/>"},
      {"two root elements", "two.xml", "<root/><root/>"},
      {"no element at all", "blank.xml", "  \r\n"},
      {"missing file", "missing.xml", ""},
  };
  const TestFolder folder;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.bytes.empty()) folder.WriteBytes(c.name, c.bytes);
    const auto document = MakePugixmlDocument();
    // A good load first, so that the failed one must also drop what was there.
    folder.WriteBytes("good.xml", "<root><list/></root>");
    ASSERT_TRUE(document->Load(folder / "good.xml"));

    EXPECT_FALSE(document->Load(folder / c.name));
    EXPECT_NE(document->LoadError(), "");
    EXPECT_TRUE(document->DocumentElement().is_nothing());
    EXPECT_THAT([&] { document->DocumentElement().SelectSingleNode(u"list"); },
                ThrowsScriptError(kObjectRequired, AllOf(HasSubstr(folder / c.name),
                                                         HasSubstr(document->LoadError()))));
  }
}

// Documents sharing a cache parse an unchanged file once; a file replaced by rename or
// written in place again is read anew, and what one document loaded stays its own while
// another loads a newer file.
TEST(PugixmlDocumentTest, ACacheParsesAnUnchangedFileOnce) {
  const TestFolder folder;
  const auto cache = MakeParsedDocumentCache(2, 1024);
  const auto count = [&](const std::shared_ptr<XmlDocument>& document) {
    EXPECT_TRUE(document->Load(folder / "index.xml")) << document->LoadError();
    return document->DocumentElement().SelectSingleNode(u"list").ChildCount();
  };
  folder.WriteBytes("index.xml", "<xml><list><item/><item/></list></xml>");
  const auto first = MakePugixmlDocument(cache);
  EXPECT_EQ(count(first), 2u);
  const auto second = MakePugixmlDocument(cache);
  EXPECT_EQ(count(second), 2u);
  EXPECT_EQ(CacheHits(*cache), 1u);  // the second load took the first one's parse
  // Any change of the file's status is a change: bytes written under the same inode and
  // size, its modification time set back, are read anew (its change time moved on).
  struct stat before {};
  ASSERT_EQ(::stat((folder / "index.xml").c_str(), &before), 0);
  folder.WriteBytes("index.xml", "<xml><list><it/><it/><i/></list></xml>");
  const timespec same[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "index.xml").c_str(), same, 0), 0);
  EXPECT_EQ(count(MakePugixmlDocument(cache)), 3u);

  // Replaced by rename: a new inode.
  folder.WriteBytes("index.xml.new", "<xml><list><item/><item/><item/><item/></list></xml>");
  ASSERT_EQ(std::rename((folder / "index.xml.new").c_str(), (folder / "index.xml").c_str()), 0);
  const auto third = MakePugixmlDocument(cache);
  EXPECT_EQ(count(third), 4u);
  EXPECT_EQ(first->DocumentElement().SelectSingleNode(u"list").ChildCount(), 2u);

  // Written in place with another size, and one of the same size but a later time.
  folder.WriteBytes("index.xml", "<xml><list><item/></list></xml>");
  EXPECT_EQ(count(MakePugixmlDocument(cache)), 1u);
  folder.WriteBytes("index.xml", "<xml><list><itex/></list></xml>");
  const timespec later[2] = {{::time(nullptr) + 60, 0}, {::time(nullptr) + 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "index.xml").c_str(), later, 0), 0);
  const auto changed = MakePugixmlDocument(cache);
  EXPECT_EQ(count(changed), 1u);
  EXPECT_TRUE(changed->DocumentElement().SelectSingleNode(u"list").Children()[0].Text().empty());

  // A file that does not parse is not kept, and a missing one fails as without a cache.
  folder.WriteBytes("broken.xml", "<xml><list>");
  EXPECT_FALSE(MakePugixmlDocument(cache)->Load(folder / "broken.xml"));
  EXPECT_FALSE(MakePugixmlDocument(cache)->Load(folder / "missing.xml"));
  // A file over the size kept is read every time, and still loads.
  folder.WriteBytes("big.xml", "<xml>" + std::string(2000, ' ') + "<list/></xml>");
  EXPECT_TRUE(MakePugixmlDocument(cache)->Load(folder / "big.xml"));
}

}  // namespace
}  // namespace vantiquery
