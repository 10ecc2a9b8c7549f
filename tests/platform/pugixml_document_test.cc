#include "src/platform/pugixml_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantiquery
