// The command line of the whole program: each command's help goes to standard output with
// status 0; a line that cannot be read is refused with status 2, its error on standard
// error and nothing on standard output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/command_harness.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

TEST(CommandLineTest, HelpAndRefusals) {
  const TestFolder scratch;
  const struct {
    std::string arguments;
    int status;
    std::string shown;  // part of standard output (status 0) or standard error
  } cases[] = {
      {"serch x", 2, "there is no command \"serch\"; did you mean \"search\"?"},
      {"sever", 2, "did you mean \"serve\"?"},
      {"frobnicate", 2, "there is no command \"frobnicate\"\nRun vantiquery --help"},
      {"engine-test --engine x k", 2, "--engine: Value x not in range 1 to 1000"},
      {"db --help", 0, "Creates the tables of the keyword store"},
      {"db init --help", 0, "--server HOST"},
      {"db", 2, "A subcommand is required"},
      {"db init --site", 2, "--site"},
      {"snapshot --help", 0, "the character set when neither the response nor the page"},
      {"snapshot", 2, "URL is required"},
      {"snapshot http://x/ http://y/", 2, "http://y/"},
      {"segment --help", 0, "Vantiquery.WordSegmentation"},
      {"segment", 2, "TEXT is required"},
      {"segment --bold x", 2, "--bold"},
      {"wordlists --help", 0, "jieba's"},
      {"wordlists build -h", 0, "--from FILE"},
      {"wordlists build --out x", 2, "--from is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunBuiltCommand(scratch, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (c.status == 0) {
      EXPECT_THAT(outcome.out, HasSubstr(c.shown));
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_THAT(outcome.err, HasSubstr(c.shown));
      EXPECT_EQ(outcome.out, "");
    }
  }
}

// The commands that do their work from the command line, through the whole program.
TEST(CommandLineTest, TheCommandsRun) {
  const TestFolder scratch;
  const TestFolder site;
  const struct {
    std::string arguments;
    int status;
    std::string out;
  } cases[] = {
      {"segment --site " + site.path() + " --pinyin -- 中文 --x", 0, "ZW --x\n"},
      {"db init --site " + site.path(), 0,
       "The keyword store's tables are ready in sqlite database Vantiquery.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunBuiltCommand(scratch, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
  }
}

}  // namespace
}  // namespace vantiquery
