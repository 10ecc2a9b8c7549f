/*
 * Checks how the wordlists command reads its arguments, files dictionary words under their
 * initials and reports what it did. The tests work at different depths: Read runs only the CLI11
 * parsing, BuildWordLists gets a dictionary from memory, BuildWordListsCommand writes real files
 * into a TestFolder, and RunBuiltCommand runs the command as a whole for its exit status and
 * outputs. Expected lists are written as UTF-16 literals and pass through Gbk, so the comparisons
 * are made on code page 936 bytes.
 */
#include "cli/wordlists_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/word_list_builder.h"
#include "src/frame/code_page_936.h"
#include "tests/cli/command_harness.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// The position of a letter in kWordListLetters is also its index in the bytes and words of
// WordLists. Ask only for letters that have a list: for another one find gives npos, which is no
// valid index.
size_t LetterSlot(char16_t letter) { return kWordListLetters.find(letter); }

std::string Gbk(std::u16string_view text) { return EncodeCodePage936(text); }

// The options the words give, or how CLI11 refuses them; `build` says whether the action
// that builds the lists was read.
struct ReadWordLists {
  CommandLine line;
  WordListsOptions options;
  bool build = false;
};

// Declares the command on a fresh app for each call, so nothing parsed carries over between cases.
// The options are bound to read.options before parsing and filled during it, so read must stay in
// place until ReadCommandLine returns. The build pointer belongs to app and has to be asked before
// app is destroyed.
ReadWordLists Read(std::vector<std::string> words) {
  ReadWordLists read;
  CLI::App app;
  const CLI::App* build = AddWordListsCommand(app, read.options);
  words.insert(words.begin(), "wordlists");
  read.line = ReadCommandLine(app, std::move(words));
  read.build = build->parsed();
  return read;
}

TEST(WordListsCommandTest, ParsesTheArguments) {
  // The first two rows differ only in the order of the options and must give the same result. In
  // the others the code tells the kind of refusal: a missing option is a RequiredError, an option
  // without its value an ArgumentMismatch, a spare word an ExtrasError.
  const struct {
    std::vector<std::string> words;
    CLI::ExitCodes error;  // Success: read
    std::string message;   // part of it
  } cases[] = {
      {{"build", "--from", "dict.txt", "--out", "lists"}, CLI::ExitCodes::Success, ""},
      {{"build", "--out", "lists", "--from", "dict.txt"}, CLI::ExitCodes::Success, ""},
      {{}, CLI::ExitCodes::RequiredError, "A subcommand is required"},
      {{"make"}, CLI::ExitCodes::RequiredError, "A subcommand is required"},
      {{"build", "--out", "lists"}, CLI::ExitCodes::RequiredError, "--from is required"},
      {{"build", "--from", "dict.txt"}, CLI::ExitCodes::RequiredError, "--out is required"},
      {{"build", "--from"}, CLI::ExitCodes::ArgumentMismatch, "--from"},
      {{"build", "--from", "a", "--out", "b", "c"}, CLI::ExitCodes::ExtrasError, "not expected: c"},
      {{"build", "--from", "", "--out", "lists"}, CLI::ExitCodes::ValidationError, "--from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ReadWordLists parsed = Read(c.words);
    EXPECT_EQ(parsed.line.read, c.error == CLI::ExitCodes::Success);
    EXPECT_EQ(parsed.line.error, c.error);
    EXPECT_THAT(parsed.line.message, HasSubstr(c.message));
    if (c.error == CLI::ExitCodes::Success) {
      EXPECT_TRUE(parsed.build);
      EXPECT_EQ(parsed.options.from, "dict.txt");
      EXPECT_EQ(parsed.options.out, "lists");
    }
  }
  EXPECT_TRUE(Read({"--help"}).line.help);
  EXPECT_TRUE(Read({"build", "-h"}).line.help);
}

TEST(WordListsCommandTest, FilesEachWordUnderItsInitialAndLeavesOutWhatCannotStand) {
  // The input starts with a UTF-8 byte-order mark and mixes LF and CRLF line ends; the exact
  // comparisons below fail if any of these bytes ends up in a word.
  std::istringstream dictionary(
      "\xEF\xBB\xBF"
      "中文 100 n\n"
      "分词 5 v\r\n"
      "啊 1 e\n"
      "中文字 3\n"
      "\n"
      "B超 3 n\n"     // no initial: an ASCII letter
      "丂丂 1 n\n"    // no initial: GBK 8140, below the table
      "𠀀字 1 n\n"    // outside GBK (a surrogate pair)
      "ไทย 1 n\n"     // outside GBK
      "中文 7 n\n");  // repeated
  const WordLists lists = BuildWordLists(dictionary);

  EXPECT_EQ(lists.bytes[LetterSlot(u'Z')], Gbk(u"中文,\n中文字,\n"));
  EXPECT_EQ(lists.bytes[LetterSlot(u'F')], Gbk(u"分词,\n"));
  EXPECT_EQ(lists.bytes[LetterSlot(u'A')], Gbk(u"啊,\n"));
  EXPECT_EQ(lists.bytes[LetterSlot(u'B')], "");
  EXPECT_EQ(lists.words[LetterSlot(u'Z')], 2u);
  // The blank line is not an entry, and the counts must add up: 4 words filed (two under Z, one
  // each under F and A), 2 outside GBK, 2 without an initial and 1 repeated make 9.
  EXPECT_EQ(lists.entries, 9u);
  EXPECT_EQ(lists.outside_gbk, 2u);
  EXPECT_EQ(lists.without_initial, 2u);
  EXPECT_EQ(lists.repeated, 1u);
}

TEST(WordListsCommandTest, WritesTheListsAndASummary) {
  const TestFolder folder;
  std::string dictionary;
  // An entry takes four bytes for the two characters, then its digits, a comma and a line feed.
  // The numbers 0 to 299 have 10 + 180 + 600 = 790 digits, so list Z has 300 * 6 + 790 = 2,590
  // bytes and escapes the warning, while the one word of list F makes 6 bytes and draws it.
  for (int i = 0; i < 300; ++i) dictionary += "中文" + std::to_string(i) + " 1 n\n";
  folder.WriteBytes("dict.txt", dictionary + "分词 1 v\n");
  std::ostringstream out, err;

  const ReadWordLists read =
      Read({"build", "--from", folder / "dict.txt", "--out", folder / "lists"});
  // Stops the test here on a refused line, since the command would otherwise run on options that
  // were not read.
  ASSERT_TRUE(read.line.read) << read.line.message;
  const int status = BuildWordListsCommand(read.options, out, err);

  EXPECT_EQ(status, 0) << err.str();
  EXPECT_EQ(folder.ReadBytes("lists/WordListF.vwl"), Gbk(u"分词,\n"));
  EXPECT_TRUE(folder.ReadBytes("lists/WordListZ.vwl").starts_with(Gbk(u"中文0,\n中文1,\n")));
  EXPECT_FALSE(std::filesystem::exists(folder / "lists/WordListI.vwl"));  // there is no I
  EXPECT_THAT(out.str(), HasSubstr("Read 301 words from " + folder / "dict.txt"));
  EXPECT_THAT(out.str(), HasSubstr("wrote 301 into the 23 word lists in " + folder / "lists"));
  EXPECT_THAT(out.str(), HasSubstr("WordListZ.vwl  300 words, 2,590 bytes"));
  EXPECT_THAT(out.str(), HasSubstr("warning: WordListF.vwl has 1000 bytes or fewer"));
  EXPECT_THAT(out.str(), testing::Not(HasSubstr("warning: WordListZ.vwl")));
  // 23 lists and nothing else (no temporary file left behind).
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "lists")) {
    // MatchesRegex has to match the whole name, so a leftover with an extra suffix fails here; the
    // count after the loop catches a missing list.
    EXPECT_THAT(entry.path().filename().string(), testing::MatchesRegex("WordList[A-Z]\\.vwl"));
    ++files;
  }
  EXPECT_EQ(files, 23u);
}

// The whole command: a line it cannot read is refused with status 2, work that fails ends
// with status 1, each saying why on standard error.
TEST(WordListsCommandTest, Failures) {
  const TestFolder folder;
  folder.WriteBytes("dict.txt", "中文 1 n\n");
  folder.WriteBytes("a-file", "");
  // In the rows below, the / of folder binds tighter than +, so each path is complete before it is
  // joined to the text around it.
  const struct {
    const char* label;
    std::string arguments;
    int status;
    std::string error;
  } cases[] = {
      {"usage", "build --from", 2, "--from"},
      {"a missing dictionary",
       "build --from " + folder / "missing.txt" + " --out " + folder / "lists", 1,
       "cannot read " + folder / "missing.txt"},
      {"an output folder that is a file",
       "build --from " + folder / "dict.txt" + " --out " + folder / "a-file", 1, folder / "a-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = RunBuiltCommand(folder, "wordlists " + c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err, HasSubstr(c.error));
    EXPECT_EQ(outcome.out, "");
  }
}

}  // namespace
}  // namespace vantiquery
