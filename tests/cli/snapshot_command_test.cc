/*
 * Checks how the snapshot command reads its words and what it prints for a page fetched over HTTP.
 * Read turns words into options; the fixture's Run hands them to RunSnapshot with a class registry
 * and keeps the text of both streams in members, which each call replaces. The pages come from a
 * server the fixture owns, so a test must ask that server for its addresses.
 */
#include "cli/snapshot_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/library.h"
#include "src/platform/linux_platform.h"
#include "tests/cli/command_harness.h"
#include "tests/fakes/fixture_http_server.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// The options the words give, or how CLI11 refuses them.
struct ReadSnapshot {
  CommandLine line;
  SnapshotOptions options;
};

ReadSnapshot Read(std::vector<std::string> words) {
  ReadSnapshot read;
  CLI::App app;
  AddSnapshotCommand(app, read.options);
  words.insert(words.begin(), "snapshot");
  read.line = ReadCommandLine(app, std::move(words));
  return read;
}

TEST(SnapshotCommandTest, ReadsItsArguments) {
  // Options may stand on either side of the URL, so --html is still an option after it. The words
  // are given as UTF-8 and stored as UTF-16.
  const ReadSnapshot parsed =
      Read({"--keyword", "apple pie", "http://x/", "--html", "--charset", "gbk"});
  ASSERT_TRUE(parsed.line.read) << parsed.line.message;
  EXPECT_EQ(parsed.options.url, u"http://x/");
  EXPECT_EQ(parsed.options.keyword, u"apple pie");
  EXPECT_EQ(parsed.options.charset, u"gbk");
  EXPECT_TRUE(parsed.options.html);
  const ReadSnapshot plain = Read({"http://x/"});
  ASSERT_TRUE(plain.line.read) << plain.line.message;
  EXPECT_EQ(plain.options.charset, u"utf-8");
  EXPECT_FALSE(plain.options.html);
  EXPECT_TRUE(Read({"http://x/", "--help"}).line.help);
  // Given twice, the last value counts.
  EXPECT_EQ(Read({"http://x/", "--charset", "big5", "--charset", "gbk"}).options.charset, u"gbk");

  const struct {
    std::vector<std::string> words;
    CLI::ExitCodes error;
    std::string message;
  } bad[] = {
      {{}, CLI::ExitCodes::RequiredError, "URL is required"},
      {{"http://x/", "--keyword"}, CLI::ExitCodes::ArgumentMismatch, "--keyword"},
      {{"http://x/", "--colour"}, CLI::ExitCodes::ExtrasError, "not expected: --colour"},
      {{"http://x/", "http://y/"}, CLI::ExitCodes::ExtrasError, "not expected: http://y/"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ReadSnapshot failed = Read(c.words);
    EXPECT_FALSE(failed.line.read);
    EXPECT_EQ(failed.line.error, c.error);
    EXPECT_THAT(failed.line.message, HasSubstr(c.message));
  }
}

class SnapshotRunTest : public ::testing::Test {
 protected:
  SnapshotRunTest() {
    registry_ = std::make_shared<ClassRegistry>();
    RegisterLibraryClasses(*registry_, MakeLinuxServices());
    RegisterLinuxHostServices(*registry_, PlatformConfig{"/nonexistent"});
    // The page has references, a capital in Apple and a line end between its paragraphs, so the
    // text and HTML outputs differ visibly.
    server_.Route("/page",
                  {200,
                   {{"Content-Type", "text/html; charset=utf-8"}},
                   "<html><body><p>An Apple &amp; a pear</p>\n<p>x &lt; y</p></body></html>"});
  }

  // A refused line is reported but does not stop the call. Colour is off unless asked for, so the
  // text carries no escape sequences.
  int Run(std::vector<std::string> words, bool color = false) {
    const ReadSnapshot parsed = Read(std::move(words));
    EXPECT_TRUE(parsed.line.read) << parsed.line.message;
    std::ostringstream out, err;
    const int status = RunSnapshot(parsed.options, registry_, out, err, color);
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

  // The keyword is found without regard to case and shown as it was typed, so Apple becomes apple.
  // References stay encoded, and the break between the paragraphs becomes a br tag.
  EXPECT_EQ(Run({server_.Url("/page"), "--keyword", "apple", "--html"}), 0);
  EXPECT_EQ(out_,
            "An <b style=color:black;background-color:#FFFF66>apple</b> &amp; a pear<br>x &lt; "
            "y\n");

  // No route exists for this path. Both forms end with status 1, but the message goes to standard
  // error for text and stays on standard output for HTML.
  EXPECT_EQ(Run({server_.Url("/missing")}), 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "网络故障或数据错误！\n");
  EXPECT_EQ(Run({server_.Url("/missing"), "--html"}), 1);
  EXPECT_EQ(out_, "网络故障或数据错误！\n");
}

}  // namespace
}  // namespace vantiquery
