#include "cli/snapshot_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/frame/text.h"
#include "src/library.h"
#include "src/platform/linux_platform.h"
#include "tests/fakes/fixture_http_server.h"

namespace vantiquery {
namespace {

TEST(SnapshotCommandTest, ReadsItsArguments) {
  const std::vector<std::string> words = {"--keyword", "apple pie", "http://x/",
                                          "--html",    "--charset", "gbk"};
  const ParsedSnapshot parsed = ParseSnapshotArguments(words);
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->url, u"http://x/");
  EXPECT_EQ(parsed.options->keyword, u"apple pie");
  EXPECT_EQ(parsed.options->charset, u"gbk");
  EXPECT_TRUE(parsed.options->html);
  const ParsedSnapshot plain = ParseSnapshotArguments(std::vector<std::string>{"http://x/"});
  ASSERT_TRUE(plain.options);
  EXPECT_EQ(plain.options->charset, u"utf-8");
  EXPECT_FALSE(plain.options->html);

  const struct {
    std::vector<std::string> words;
    std::string error;
  } bad[] = {
      {{}, "no address given"},
      {{"http://x/", "--keyword"}, "--keyword needs a value"},
      {{"http://x/", "--colour"}, "unknown option --colour"},
      {{"http://x/", "http://y/"}, "more than one address: http://y/"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.error);
    const ParsedSnapshot failed = ParseSnapshotArguments(c.words);
    EXPECT_FALSE(failed.options);
    EXPECT_EQ(failed.error, c.error);
  }
}

TEST(SnapshotCommandTest, TextForATerminal) {
  const struct {
    const char* what;
    std::u16string text;
    std::u16string keyword;
    bool color;
    std::string shown;
  } cases[] = {
      {"breaks are line ends", u"one<br>two", u"", false, "one\ntwo\n"},
      {"references are decoded", u"A&nbsp;B &amp; &lt;C&gt; &#20013;&#x6587; &copy;", u"", false,
       "A B & <C> 中文 &copy;\n"},
      {"the page's escape sequences are dropped", u"red\x1b[31m text&#27;[0m\x07", u"", false,
       "red[31m text[0m\n"},
      {"words are highlighted on a terminal", u"An Apple pie", u"apple  PIE", true,
       "An \x1b[30;103mApple\x1b[0m \x1b[30;103mpie\x1b[0m\n"},
      {"the longest word first", u"seaside", u"sea seaside", true, "\x1b[30;103mseaside\x1b[0m\n"},
      {"no colours elsewhere", u"An Apple", u"apple", false, "An Apple\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TerminalText(c.text, c.keyword, c.color), c.shown);
  }
}

class SnapshotRunTest : public ::testing::Test {
 protected:
  SnapshotRunTest() {
    registry_ = std::make_shared<ClassRegistry>();
    RegisterLibraryClasses(*registry_, MakeLinuxServices());
    RegisterLinuxHostServices(*registry_, PlatformConfig{"/nonexistent"});
    server_.Route("/page",
                  {200,
                   {{"Content-Type", "text/html; charset=utf-8"}},
                   "<html><body><p>An Apple &amp; a pear</p>\n<p>x &lt; y</p></body></html>"});
  }

  int Run(std::vector<std::string> words, bool color = false) {
    const ParsedSnapshot parsed = ParseSnapshotArguments(words);
    EXPECT_TRUE(parsed.options) << parsed.error;
    std::ostringstream out, err;
    const int status = RunSnapshot(*parsed.options, registry_, out, err, color);
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  std::shared_ptr<ClassRegistry> registry_;
  FixtureHttpServer server_;
  std::string out_, err_;
};

TEST_F(SnapshotRunTest, PrintsThePageAsTextOrAsTheSnapshotsHtml) {
  EXPECT_EQ(Run({server_.Url("/page"), "--keyword", "apple"}), 0);
  EXPECT_EQ(out_, "An Apple & a pear\nx < y\n");
  EXPECT_EQ(err_, "");

  EXPECT_EQ(Run({server_.Url("/page"), "--keyword", "apple", "--html"}), 0);
  EXPECT_EQ(out_,
            "An <b style=color:black;background-color:#FFFF66>apple</b> &amp; a pear<br>x &lt; "
            "y\n");

  EXPECT_EQ(Run({server_.Url("/missing")}), 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "网络故障或数据错误！\n");
  EXPECT_EQ(Run({server_.Url("/missing"), "--html"}), 1);
  EXPECT_EQ(out_, "网络故障或数据错误！\n");
}

}  // namespace
}  // namespace vantiquery
