#include "cli/db_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/command_harness.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// The options the words give, or how CLI11 refuses them; `init` says whether the action
// that makes the table was read.
struct ReadDb {
  CommandLine line;
  DbOptions options;
  bool init = false;
};

// AddDbCommand ties the options to `read.options`, which parsing then fills, so that object has to
// outlive the parse.
ReadDb Read(std::vector<std::string> words) {
  ReadDb read;
  CLI::App app;
  const CLI::App* init = AddDbCommand(app, read.options);
  // The application sits one level above `db`, so the word is put in front and the cases can list
  // only what follows it.
  words.insert(words.begin(), "db");
  read.line = ReadCommandLine(app, std::move(words));
  // `init` points into `app`, which is gone when this function returns, so the answer is copied
  // out here.
  read.init = init->parsed();
  return read;
}

// An option not given keeps its default: the current folder for the site and empty text for the
// rest. When --site is repeated the last value wins, so a then b gives b.
TEST(DbCommandTest, ParsesTheArguments) {
  const struct {
    std::vector<std::string> words;
    DbOptions options;
  } cases[] = {
      {{"init"}, {".", "", "", ""}},
      {{"init", "--site", "/srv/site", "--name", "Words", "--server", "db1", "--user", "web"},
       {"/srv/site", "Words", "db1", "web"}},
      {{"init", "--user=web", "--site", "a", "--site", "b"}, {"b", "", "", "web"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ReadDb parsed = Read(c.words);
    ASSERT_TRUE(parsed.line.read) << parsed.line.message;
    EXPECT_TRUE(parsed.init);
    EXPECT_EQ(parsed.options.site, c.options.site);
    EXPECT_EQ(parsed.options.name, c.options.name);
    EXPECT_EQ(parsed.options.server, c.options.server);
    EXPECT_EQ(parsed.options.user, c.options.user);
  }

  // An unknown action such as create is reported as a missing subcommand, just like no action at
  // all. There is no --password option, so that word is refused as an extra.
  const struct {
    std::vector<std::string> words;
    CLI::ExitCodes error;
    std::string message;
  } bad[] = {
      {{}, CLI::ExitCodes::RequiredError, "A subcommand is required"},
      {{"create"}, CLI::ExitCodes::RequiredError, "A subcommand is required"},
      {{"init", "--name"}, CLI::ExitCodes::ArgumentMismatch, "--name"},
      {{"init", "--password", "x"}, CLI::ExitCodes::ExtrasError, "--password"},
      {{"init", "extra"}, CLI::ExitCodes::ExtrasError, "not expected: extra"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ReadDb failed = Read(c.words);
    EXPECT_FALSE(failed.line.read);
    EXPECT_EQ(failed.line.error, c.error);
    EXPECT_THAT(failed.line.message, HasSubstr(c.message));
  }
  EXPECT_TRUE(Read({"--help"}).line.help);
  EXPECT_TRUE(Read({"init", "-h"}).line.help);
}

// On the default backend the table is made in the site's data folder; making it again
// finds it there and changes nothing.
TEST(DbCommandTest, MakesTheTableInTheSiteStore) {
  const TestFolder site;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::ostringstream out, err;
    EXPECT_EQ(RunDbInit(DbOptions{site.path()}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "The keyword store's tables are ready in sqlite database Vantiquery.\n");
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_TRUE(std::filesystem::is_directory(site / "data"));

  std::ostringstream out, err;
  EXPECT_EQ(RunDbInit(DbOptions{site.path(), "Other"}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "The keyword store's tables are ready in sqlite database Other.\n");
}

TEST(DbCommandTest, ABadSiteConfiguration) {
  const TestFolder site;
  // The file is valid TOML but names a backend that is not accepted, so the failure comes from the
  // value and not from the syntax.
  site.WriteBytes("site.toml", "[database]\nbackend = \"paper\"\n");
  std::ostringstream out, err;

  EXPECT_EQ(RunDbInit(DbOptions{site.path()}, out, err), 1);
  EXPECT_EQ(out.str(), "");
  // The message must name both the command and the configuration file, so that the user knows
  // where to look.
  EXPECT_THAT(err.str(), HasSubstr("vantiquery db: "));
  EXPECT_THAT(err.str(), HasSubstr("site.toml"));
}

}  // namespace
}  // namespace vantiquery
