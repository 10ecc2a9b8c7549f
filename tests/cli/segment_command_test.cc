/*
 * Checks the segment command at two levels: how its words become options, and what running those
 * options prints. Read parses without running anything; Segment calls Read, reports a refused line
 * as a test failure, then runs the options against two string streams, so a test sees status,
 * output and errors together. The tests that run the command make a site folder of their own, so
 * word lists and configuration do not carry over from one to the next.
 */
#include "cli/segment_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/command_harness.h"
#include "tests/fakes/word_list_files.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// The options the words give, or how CLI11 refuses them.
struct ReadSegment {
  CommandLine line;
  SegmentOptions options;
};

// The command's name goes in front here, so the cases list only what follows it. The app ends with
// this call, so what a test needs later has to be in the returned struct.
ReadSegment Read(std::vector<std::string> words) {
  ReadSegment read;
  CLI::App app;
  AddSegmentCommand(app, read.options);
  words.insert(words.begin(), "segment");
  read.line = ReadCommandLine(app, std::move(words));
  return read;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The command line read, then run.
Outcome Segment(const std::vector<std::string>& words) {
  const ReadSegment read = Read(words);
  EXPECT_TRUE(read.line.read) << read.line.message;
  std::ostringstream out, err;
  Outcome outcome;
  outcome.status = RunSegment(read.options, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// The words of the text are joined by one space, and the site defaults to ".". A leading -- is
// dropped, but after the first word of text it is text as well, as in 中文 --help -- x.
TEST(SegmentCommandTest, ParsesTheArguments) {
  const struct {
    std::vector<std::string> words;
    std::string site;
    bool pinyin;
    std::string text;
  } cases[] = {
      {{"中文分词"}, ".", false, "中文分词"},
      {{"--site", "/srv/site", "中文", "分词"}, "/srv/site", false, "中文 分词"},
      {{"--pinyin", "--site=/srv/site", "中文"}, "/srv/site", true, "中文"},
      {{"--", "--pinyin"}, ".", false, "--pinyin"},
      {{"中文", "--pinyin"}, ".", false, "中文 --pinyin"},  // options come first
      {{"中文", "--help", "--", "x"}, ".", false, "中文 --help -- x"},
      {{"--site", "a", "--site", "b", "中文"}, "b", false, "中文"},  // the last counts
      {{"", "中文"}, ".", false, "中文"},  // an empty first word adds no space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ReadSegment parsed = Read(c.words);
    ASSERT_TRUE(parsed.line.read) << parsed.line.message;
    EXPECT_EQ(parsed.options.site, c.site);
    EXPECT_EQ(parsed.options.pinyin, c.pinyin);
    EXPECT_EQ(parsed.options.text, c.text);
  }

  const struct {
    std::vector<std::string> words;
    CLI::ExitCodes error;
    std::string message;
  } bad[] = {
      {{}, CLI::ExitCodes::RequiredError, "TEXT is required"},
      {{"--site"}, CLI::ExitCodes::ArgumentMismatch, "--site"},
      {{"--bold", "x"}, CLI::ExitCodes::ExtrasError, "not expected: --bold"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ReadSegment failed = Read(c.words);
    EXPECT_FALSE(failed.line.read);
    EXPECT_EQ(failed.line.error, c.error);
    EXPECT_THAT(failed.line.message, HasSubstr(c.message));
  }
  EXPECT_TRUE(Read({"--help"}).line.help);
}

TEST(SegmentCommandTest, SegmentsWithTheSiteWordLists) {
  const TestFolder site;
  WriteWordListFiles(site / "wordlists", {u"中文", u"分词"});

  const Outcome outcome = Segment({"--site", site.path(), "x中文分词法y"});

  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "x 中文 分词 法y\n");
}

// Both folders exist with different words, so the output tells which one was read: the space
// before the line end follows 分词, which only "lists" holds.
TEST(SegmentCommandTest, TheSiteConfigurationNamesTheFolder) {
  const TestFolder site;
  WriteWordListFiles(site / "lists", {u"分词"});
  WriteWordListFiles(site / "wordlists", {u"中文"});
  site.WriteBytes("site.toml", "[dictionary]\nfolder = \"lists\"\n");

  const Outcome outcome = Segment({"--site", site.path(), "中文分词"});

  EXPECT_EQ(outcome.out, "中文 分词 \n");
}

TEST(SegmentCommandTest, MissingWordListsNameTheFolder) {
  const TestFolder site;

  const Outcome outcome = Segment({"--site", site.path(), "中文"});

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_THAT(outcome.err, HasSubstr("error 53: File not found"));
  EXPECT_THAT(outcome.err, HasSubstr("the folder \"" + site / "wordlists" + "\""));
}

// The folder has no word lists, which fails the command without --pinyin. 中文分词 gives ZWFC and 啊
// gives A, while abc, the space and 𠀀 pass through unchanged.
TEST(SegmentCommandTest, PinyinInitialsNeedNoWordList) {
  const TestFolder site;

  const Outcome outcome = Segment({"--site", site.path(), "--pinyin", "中文分词 abc啊𠀀"});

  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "ZWFC abcA𠀀\n");
}

TEST(SegmentCommandTest, ABadSiteConfiguration) {
  const TestFolder site;
  site.WriteBytes("site.toml", "[dictionary]\nfolder = 1\n");

  const Outcome outcome = Segment({"--site", site.path(), "中文"});

  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("dictionary.folder must be text"));
}

}  // namespace
}  // namespace vantiquery
