/*
 * Drives the search, serve, engine-test and admin-password commands and checks their exit status,
 * their output and the files they leave. Most tests copy the demo configuration into a temporary
 * site folder, change it as text where a case needs that, and pass the folder with --site. The
 * commands run as the built program, except where a test hands admin-password string streams in
 * process. The log test starts its own server process, talks raw HTTP to it and reads its logs
 * after it has exited. Several tests depend on order: a later run relies on what an earlier one
 * wrote into the same folder.
 */
#include "cli/site_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/admin/admin_auth.h"
#include "host/admin/site_admin.h"
#include "host/config/site_config.h"
#include "host/site/site.h"
#include "tests/cli/command_harness.h"
#include "tests/platform/test_folder.h"
#include "tests/server/raw_http_client.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A copy of the demo site's configuration in `site`.
void CopyDemoSite(const TestFolder& site) {
  // The copy leaves the shared demo file untouched when a test rewrites its configuration.
  // copy_file throws if the target already exists, so call this once per folder and before any
  // site.toml is written there.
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

  Outcome outcome = RunBuiltCommand(scratch, search + "--json 软件");
  // One engine being blocked does not fail the search: the status stays 0 and 29 results come back
  // although that engine reports 0 items.
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, StartsWith(R"({"keyword":"软件","fromCache":false,"count":29,"page":1,)"
                                      R"("perPage":29,"pages":1,"items":[)"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("name":"国标搜索","outcome":"items","items":10)"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("name":"慢速搜索","outcome":"items","items":10)"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("name":"受限搜索","outcome":"blocked","items":0)"));
  EXPECT_THAT(outcome.err, Not(HasSubstr(" items, ")));  // no progress lines with --json
  EXPECT_TRUE(std::filesystem::exists(site / "data"));

  // The same command on the same site folder, so only what the first run left behind can turn
  // fromCache to true. The two runs cannot be swapped or given separate folders.
  outcome = RunBuiltCommand(scratch, search + "--json 软件");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out,
              StartsWith(R"({"keyword":"软件","fromCache":true,"count":29,"page":1,)"));
  EXPECT_THAT(outcome.out, HasSubstr(R"({"name":"国标搜索","outcome":"cached","items":10})"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("sources":[{"engine":"国标搜索","rank":1})"));

  outcome = RunBuiltCommand(scratch, search + "软件");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, StartsWith("软件: 29 results (from the cache)\n\n1. 关于“软件”的资料"));
  EXPECT_THAT(outcome.out, HasSubstr("   [国标搜索"));

  // A keyword the site cleans to nothing cannot be searched.
  outcome = RunBuiltCommand(scratch, search + "--json \"'()'\"");
  // Status 1, not 2: the command line itself was readable and the search failed. With --json the
  // error is part of the JSON on standard output.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.out, HasSubstr(R"("error":"the keyword is empty")"));
}

// Every engine failing is a failed search: status 1, each engine's failure said. Without
// a site.toml, --demo searches the demo's own configuration.
TEST(SearchCommandTest, FailsWhenNoEngineAnswersAndFindsTheDemoWithoutASiteToml) {
  const TestFolder site;
  CopyDemoSite(site);
  std::string closed = site.ReadBytes("site.toml");
  // Points each engine at loopback port 9, where the test counts on nothing listening. The search
  // can restart from the beginning each time because the replacement does not contain the
  // placeholder; 6 is the length of "{demo}".
  for (size_t at = closed.find("{demo}"); at != std::string::npos; at = closed.find("{demo}")) {
    closed.replace(at, 6, "127.0.0.1:9");
  }
  site.WriteBytes("site.toml", closed);
  const TestFolder scratch;
  Outcome outcome = RunBuiltCommand(scratch, "search --site " + site.path() + " 软件");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("no engine answered"));
  // The number before the name is the engine's place in the configuration, so seeing 1 and 4 shows
  // that the first and the last engine are both reported.
  EXPECT_THAT(outcome.err, HasSubstr("  1 国标搜索: fetch failed: "));
  EXPECT_THAT(outcome.err, HasSubstr("  4 受限搜索: fetch failed: "));

  // A site with no engine switched on says so, and asks nothing.
  std::string off = site.ReadBytes("site.toml");
  // Inserts a line right after each table header, 10 being the length of "[[engine]]". The header
  // stays in the text, so the next search must start past it at at + 1, or it would find the same
  // one for ever.
  for (size_t at = off.find("[[engine]]"); at != std::string::npos;
       at = off.find("[[engine]]", at + 1)) {
    off.insert(at + 10, "\nenabled = false");
  }
  site.WriteBytes("site.toml", off);
  outcome = RunBuiltCommand(scratch, "search --site " + site.path() + " 软件");
  EXPECT_EQ(outcome.status, 1);
  // The / binds tighter than the +, so the file's path is joined first and then appended to the
  // message.
  EXPECT_THAT(outcome.err, HasSubstr("no engine is switched on in " + site / "site.toml"));

  // The command runs inside the empty scratch folder and without --site, so it finds no site.toml
  // where it starts.
  outcome = RunBuiltCommand(scratch, "search --demo --json 软件", "cd " + scratch.path() + " && ");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr(R"("count":29)"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "data"));  // a throwaway site folder
}

// Status 2 stands for a command line that cannot be read, status 1 for a readable one whose work
// fails, here because of the site's configuration.
TEST(SearchCommandTest, UsageAndSiteErrors) {
  const TestFolder scratch;
  Outcome outcome = RunBuiltCommand(scratch, "search --help");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, HasSubstr("--json"));
  outcome = RunBuiltCommand(scratch, "search");  // no keyword
  EXPECT_EQ(outcome.status, 2);
  outcome = RunBuiltCommand(scratch, "search --bogus x");
  EXPECT_EQ(outcome.status, 2);

  const TestFolder site;
  // The bad value sits on the second line of the file, which is the line number the error has to
  // name.
  site.WriteBytes("site.toml", "[site]\ncode_page = \"x\"\n");
  outcome = RunBuiltCommand(scratch, "search --site " + site.path() + " x");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("site.toml:2"));
}

// What keeps the host from serving is said before it starts.
TEST(ServeCommandTest, RefusesASiteItCannotServe) {
  const TestFolder site;
  CopyDemoSite(site);
  const TestFolder scratch;
  // The static folder is given and exists in the source tree, which leaves the listen address as
  // the thing to refuse.
  Outcome outcome =
      RunBuiltCommand(scratch, "serve --site " + site.path() + " --static " +
                                   VANTIQUERY_SOURCE_DIR + "/site/static --listen nonsense");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err,
              HasSubstr("the listen address \"nonsense\" is not an address, \":\" and a port"));

  // A static folder the configuration names, which the copy does not have.
  const std::string config = site.ReadBytes("site.toml");
  // Puts static_folder directly under the [site] header so that it belongs to that table. The 7
  // skips the six characters of "[site]" and its line end; anything before the header is dropped.
  site.WriteBytes("site.toml",
                  "[site]\nstatic_folder = \"pages\"\n" + config.substr(config.find("[site]") + 7));
  // Without --static the folder comes from the configuration, and its relative name is resolved
  // against the site folder. Port 0 is a valid address to listen on, so it does not mask the error
  // looked for.
  outcome = RunBuiltCommand(scratch, "serve --site " + site.path() + " --listen 127.0.0.1:0");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("the static folder " + site / "pages" + " does not exist"));

  // --static names a folder from where the command is run, not from the site folder.
  outcome = RunBuiltCommand(
      scratch, "serve --site " + site.path() + " --static nowhere --listen 127.0.0.1:0",
      "cd " + scratch.path() + " && ");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err,
              HasSubstr("the static folder " + scratch / "nowhere" + " does not exist"));
}

// A served site's logs, as `serve` writes them, hold none of the secrets that passed
// through it: passwords right and wrong, the session cookie, its form token, credentials
// in a header.
TEST(ServeCommandTest, TheLogsHoldNoSecret) {
  const TestFolder scratch;
  const TestFolder site;
  CopyDemoSite(site);
  const std::string password = "Secret-Pass-4711";
  // The password must be set before the server starts, since the login below depends on it. It
  // goes through the shell's printf, so it must hold no quote, percent sign or backslash.
  ASSERT_EQ(RunBuiltCommand(scratch, "admin-password --site " + site.path(),
                            "printf '" + password + "\\n' | ")
                .status,
            0);

  const std::string binary = std::string(VANTIQUERY_BINARY_DIR) + "/cli/vantiquery";
  // Port 0 lets the system pick a free port, so parallel runs do not collide; the chosen one is
  // read from the banner.
  const std::vector<std::string> arguments = {
      binary,         "serve",
      "--site",       site.path(),
      "--listen",     "127.0.0.1:0",
      "--static",     std::string(VANTIQUERY_SOURCE_DIR) + "/site/static",
      "--access-log", site / "access.log",
      "--error-log",  site / "error.log"};
  // The pipe carries the child's standard output, the one place where the test learns the port.
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t server = ::fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    // execv wants an array of pointers ended by a null one. The pointers refer to the strings in
    // arguments, which outlive the call. If execv fails, the child leaves at once with 127 instead
    // of running on into the rest of the test.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(output[1]);
  // "Vantiquery serves http://127.0.0.1:PORT/ ..."
  std::string banner;
  // Reads byte by byte up to the first line end. The parent has closed its own writing end, so a
  // server that dies early gives end of file here, and the assertion on the banner fails instead
  // of the read waiting for ever.
  char c = 0;
  while (banner.find('\n') == std::string::npos && ::read(output[0], &c, 1) == 1) banner += c;
  ::close(output[0]);
  const size_t port_at = banner.find("127.0.0.1:");
  ASSERT_NE(port_at, std::string::npos) << banner;
  const int port = std::atoi(banner.c_str() + port_at + 10);

  // Opens a new connection per request, matching the "Connection: close" that each request sends.
  // No answer becomes a default response, for the caller's checks to judge.
  const auto exchange = [port](const std::string& request) {
    RawHttpClient client(port);
    EXPECT_TRUE(client.Send(request));
    return client.ReadResponse().value_or(RawHttpResponse{});
  };
  // The password goes into the form body unescaped, which works because the attempts hold only
  // letters, digits and hyphens.
  const auto login = [&](const std::string& attempt) {
    const std::string body = "password=" + attempt;
    return exchange(
        "POST /admin/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  };
  EXPECT_EQ(login("Wrong-Guess-1234").status, 401);
  const RawHttpResponse logged_in = login(password);
  EXPECT_EQ(logged_in.status, 303);
  const std::string set_cookie = logged_in.Header("Set-Cookie").value_or("");
  // Keeps the name=value pair in front of the first semicolon, which is what a client sends back;
  // the attributes after it are dropped.
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  // Must stop the test on failure: cookie.substr(9) below would throw on a cookie shorter than
  // nine characters.
  ASSERT_THAT(cookie, StartsWith("vq_admin=v1."));
  const RawHttpResponse stats =
      exchange("GET /admin/stats HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
               "\r\nAuthorization: Basic c2VjcmV0LWF1dGg=\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(stats.status, 200);
  const size_t token_at = stats.body.find("name=\"token\" value=\"");
  ASSERT_NE(token_at, std::string::npos);
  // The 20 is the length of the marker searched for, up to and including the quote that opens the
  // value. The next 64 characters are taken as the token.
  const std::string token = stats.body.substr(token_at + 20, 64);

  ::kill(server, SIGTERM);
  // The logs are read only after the server has exited, so it can write nothing more to them. A
  // clean exit with status 0 also shows that SIGTERM was handled rather than killing the process.
  int status = 0;
  ::waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string access = site.ReadBytes("access.log");
  const std::string errors = site.ReadBytes("error.log");
  // These three show that the requests really reached the logs; with empty logs the search for
  // secrets below would pass without proving anything.
  EXPECT_THAT(access, HasSubstr("\"POST /admin/login HTTP/1.1\" 401"));
  EXPECT_THAT(access, HasSubstr("\"GET /admin/stats HTTP/1.1\" 200"));
  EXPECT_THAT(errors, HasSubstr("admin login refused from 127.0.0.1"));
  // The nine characters cut from the cookie are its name and the equals sign. A log may hold the
  // name, but not the value.
  for (const std::string& secret : {password, std::string("Wrong-Guess-1234"), cookie.substr(9),
                                    token, std::string("c2VjcmV0LWF1dGg=")}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(access.find(secret), std::string::npos);
    EXPECT_EQ(errors.find(secret), std::string::npos);
  }
}

TEST(EngineTestCommandTest, PrintsTheItemsOfAnEngine) {
  const TestFolder site;
  CopyDemoSite(site);
  const TestFolder scratch;
  Outcome outcome =
      RunBuiltCommand(scratch, "engine-test --demo --site " + site.path() + " --engine 2 软件");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("关于“软件”的资料 第2篇 - 万维搜索"));
  // No angle bracket may remain, so markup from the engine's page must not reach the terminal.
  EXPECT_EQ(outcome.out.find('<'), std::string::npos) << outcome.out;

  // 9 lies within the 1 to 1000 that the command line accepts, so the refusal comes from the
  // site's own four engines and the status is 1, not 2.
  outcome =
      RunBuiltCommand(scratch, "engine-test --demo --site " + site.path() + " --engine 9 软件");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("the site has no engine 9 (it has 4)"));
}

// The password comes from standard input when it is not a terminal; only its salted hash
// is written.
TEST(AdminPasswordCommandTest, WritesTheHashOfThePasswordFromStandardInput) {
  const TestFolder site;
  CopyDemoSite(site);
  const TestFolder scratch;
  const Outcome outcome = RunBuiltCommand(scratch, "admin-password --site " + site.path(),
                                          "printf 'long enough secret\\n' | ");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("The admin password is set"));
  EXPECT_THAT(outcome.out, testing::Not(HasSubstr("long enough secret")));

  const std::string file = site.ReadBytes("site.toml");
  EXPECT_THAT(file, testing::Not(HasSubstr("long enough secret")));
  EXPECT_THAT(file, HasSubstr("[[engine]]"));  // the rest is kept
  const Result<SiteConfig> loaded = LoadSiteConfig(site.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_THAT(loaded->admin.password_hash, StartsWith("$argon2id$"));
  EXPECT_TRUE(VerifyAdminPassword(loaded->admin.password_hash, "long enough secret"));
  // The line end that closes the input must not have been hashed along with the password.
  EXPECT_FALSE(VerifyAdminPassword(loaded->admin.password_hash, "long enough secret\n"));
}

// A new password ends every admin session at once, on the hosts already running too.
TEST(AdminPasswordCommandTest, ANewPasswordEndsEverySession) {
  const TestFolder site;
  CopyDemoSite(site);
  std::istringstream first("first long password\n");
  std::ostringstream out, err;
  ASSERT_EQ(RunAdminPasswordCommand(SiteOptions{site.path()}, first, out, err), 0) << err.str();
  const Result<SiteConfig> loaded = LoadSiteConfig(site.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Opened before the password changes and never reopened, it plays the part of a host that is
  // already running.
  Result<std::unique_ptr<SiteAdmin>> running = SiteAdmin::Open(*loaded);
  ASSERT_TRUE(running.ok()) << running.error();
  const AdminSessions* sessions = (*running)->sessions();
  ASSERT_NE(sessions, nullptr);
  // One fixed time serves each Start and Find, so a session that disappears cannot have expired by
  // age.
  const auto now = std::chrono::system_clock::now();
  const Result<AdminSession> session = sessions->Start(now);
  ASSERT_TRUE(session.ok()) << session.error();
  // A lookup that fails is reported as a test failure and also counts as not found.
  const auto found = [&] {
    const Result<std::optional<AdminSession>> result = sessions->Find(session->cookie, now);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() && result->has_value();
  };
  // Without this the check after the change could pass for a session that never worked.
  ASSERT_TRUE(found());

  std::istringstream second("second long password\n");
  std::ostringstream second_out;
  ASSERT_EQ(RunAdminPasswordCommand(SiteOptions{site.path()}, second, second_out, err), 0)
      << err.str();
  EXPECT_THAT(second_out.str(), HasSubstr("every admin session has ended"));
  EXPECT_FALSE(found());
  // The same open object must still start sessions that hold, so the change ends the old ones
  // without shutting the admin out.
  const Result<AdminSession> after = sessions->Start(now);
  ASSERT_TRUE(after.ok()) << after.error();
  const Result<std::optional<AdminSession>> new_session = sessions->Find(after->cookie, now);
  ASSERT_TRUE(new_session.ok()) << new_session.error();
  EXPECT_TRUE(new_session->has_value());
}

// Seven characters sit just under the minimum of eight, while an empty line and no input at all
// must get the same answer. Each refusal leaves site.toml byte for byte as it was.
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
  // No demo configuration is copied here, so the command has to create site.toml itself, which the
  // check of the file mode below depends on.
  std::istringstream in("windows line\r\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunAdminPasswordCommand(SiteOptions{site.path()}, in, out, err), 0) << err.str();
  const Result<SiteConfig> loaded = LoadSiteConfig(site.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(VerifyAdminPassword(loaded->admin.password_hash, "windows line"));
  struct stat info {};
  ASSERT_EQ(::stat((site / "site.toml").c_str(), &info), 0);
  // The mask 077 covers the group and other bits: mode 0600 gives 0, while 0644 would give 044 and
  // fail.
  EXPECT_EQ(info.st_mode & 077, 0u);  // a new file is its owner's only
}

}  // namespace
}  // namespace vantiquery
