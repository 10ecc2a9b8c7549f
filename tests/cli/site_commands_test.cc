#include "cli/site_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "host/admin_auth.h"
#include "host/site_config.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The built command run by the shell with `arguments` (and whatever redirection they
// hold); standard error is kept in `folder`.
Outcome RunCommand(const TestFolder& folder, const std::string& arguments,
                   const std::string& input_pipe = "") {
  const std::string command = input_pipe + std::string(VANTIQUERY_BINARY_DIR) + "/cli/vantiquery " +
                              arguments + " 2>" + folder / "stderr.txt";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer;
  size_t read = 0;
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    outcome.out.append(buffer.data(), read);
  }
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.err = folder.ReadBytes("stderr.txt");
  return outcome;
}

// A copy of the demo site's configuration in `site`.
void CopyDemoSite(const TestFolder& site) {
  std::filesystem::copy_file(std::filesystem::path(VANTIQUERY_SOURCE_DIR) / "site/demo/site.toml",
                             site / "site.toml");
}

// A whole search from the terminal over the demo engines, then the same one from the
// cache, as JSON and as text.
TEST(SearchCommandTest, SearchesTheDemoEnginesThenTheCache) {
  const TestFolder site;
  CopyDemoSite(site);
  const TestFolder scratch;
  const std::string search = "search --demo --site " + site.path() + " ";

  Outcome outcome = RunCommand(scratch, search + "--json 软件");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out,
              StartsWith(R"({"keyword": "软件", "fromCache": false, "count": 29, "items": [)"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("name": "国标搜索", "outcome": "items", "items": 10)"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("name": "慢速搜索", "outcome": "items", "items": 10)"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("name": "受限搜索", "outcome": "blocked", "items": 0)"));
  EXPECT_EQ(outcome.err, "");  // no progress lines with --json
  EXPECT_TRUE(std::filesystem::exists(site / "data"));

  outcome = RunCommand(scratch, search + "--json 软件");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out,
              StartsWith(R"({"keyword": "软件", "fromCache": true, "count": 29, "items": [)"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("engines": []})"));

  outcome = RunCommand(scratch, search + "软件");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, StartsWith("软件: 29 results (from the cache)\n\n1. 关于“软件”的资料"));
  EXPECT_THAT(outcome.out, HasSubstr("   [国标搜索"));

  // A keyword the site cleans to nothing cannot be searched.
  outcome = RunCommand(scratch, search + "--json \"'()'\"");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.out, HasSubstr(R"("error": "the keyword is empty")"));
}

TEST(SearchCommandTest, UsageAndSiteErrors) {
  const TestFolder scratch;
  Outcome outcome = RunCommand(scratch, "search --help");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, HasSubstr("--json"));
  outcome = RunCommand(scratch, "search");  // no keyword
  EXPECT_EQ(outcome.status, 2);
  outcome = RunCommand(scratch, "search --bogus x");
  EXPECT_EQ(outcome.status, 2);

  const TestFolder site;
  site.WriteBytes("site.toml", "[site]\ncode_page = \"x\"\n");
  outcome = RunCommand(scratch, "search --site " + site.path() + " x");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("site.toml:2"));
}

// What keeps the host from serving is said before it starts.
TEST(ServeCommandTest, RefusesASiteItCannotServe) {
  const TestFolder site;
  CopyDemoSite(site);
  const TestFolder scratch;
  Outcome outcome =
      RunCommand(scratch, "serve --site " + site.path() + " --static " + VANTIQUERY_SOURCE_DIR +
                              "/site/static --listen nonsense");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err,
              HasSubstr("the listen address \"nonsense\" is not of the form host:port"));

  outcome = RunCommand(scratch, "serve --site " + site.path() + " --listen 127.0.0.1:0");
  EXPECT_EQ(outcome.status, 1);  // the copy has no static folder
  EXPECT_THAT(outcome.err, HasSubstr("the static folder " + site / "static" + " does not exist"));
}

TEST(EngineTestCommandTest, PrintsTheItemsOfAnEngine) {
  const TestFolder site;
  CopyDemoSite(site);
  const TestFolder scratch;
  Outcome outcome =
      RunCommand(scratch, "engine-test --demo --site " + site.path() + " --engine 2 软件");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("关于“软件”的资料 第2篇 - 万维搜索"));
  EXPECT_EQ(outcome.out.find('<'), std::string::npos) << outcome.out;

  outcome = RunCommand(scratch, "engine-test --demo --site " + site.path() + " --engine 9 软件");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("the site has no engine 9 (it has 4)"));
}

// The password comes from standard input when it is not a terminal; only its salted hash
// is written.
TEST(AdminPasswordCommandTest, WritesTheHashOfThePasswordFromStandardInput) {
  const TestFolder site;
  CopyDemoSite(site);
  const TestFolder scratch;
  const Outcome outcome = RunCommand(scratch, "admin-password --site " + site.path(),
                                     "printf 'long enough secret\\n' | ");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("The admin password is set"));
  EXPECT_THAT(outcome.out, testing::Not(HasSubstr("long enough secret")));

  const std::string file = site.ReadBytes("site.toml");
  EXPECT_THAT(file, testing::Not(HasSubstr("long enough secret")));
  EXPECT_THAT(file, HasSubstr("[[engine]]"));  // the rest is kept
  const SiteConfigResult loaded = LoadSiteConfig(site.path());
  ASSERT_TRUE(loaded.config.has_value()) << loaded.error;
  EXPECT_THAT(loaded.config->admin.password_hash, StartsWith("$argon2id$"));
  EXPECT_TRUE(VerifyAdminPassword(loaded.config->admin.password_hash, "long enough secret"));
  EXPECT_FALSE(VerifyAdminPassword(loaded.config->admin.password_hash, "long enough secret\n"));
}

TEST(AdminPasswordCommandTest, RefusesAShortOrMissingPassword) {
  const struct {
    const char* label;
    std::string input;
    const char* error;
  } cases[] = {
      {"seven characters", "1234567\n", "at least 8 characters"},
      {"an empty line", "\n", "at least 8 characters"},
      {"no input", "", "at least 8 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TestFolder site;
    CopyDemoSite(site);
    const std::string before = site.ReadBytes("site.toml");
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(RunAdminPasswordCommand(SiteOptions{site.path()}, in, out, err), 1);
    EXPECT_THAT(err.str(), HasSubstr(c.error));
    EXPECT_EQ(site.ReadBytes("site.toml"), before);
  }

  // A line end of either kind is not part of the password.
  const TestFolder site;
  std::istringstream in("windows line\r\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunAdminPasswordCommand(SiteOptions{site.path()}, in, out, err), 0) << err.str();
  const SiteConfigResult loaded = LoadSiteConfig(site.path());
  ASSERT_TRUE(loaded.config.has_value()) << loaded.error;
  EXPECT_TRUE(VerifyAdminPassword(loaded.config->admin.password_hash, "windows line"));
  struct stat info {};
  ASSERT_EQ(::stat((site / "site.toml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);  // a new file is its owner's only
}

}  // namespace
}  // namespace vantiquery
