/*
 * Checks how site.toml becomes a SiteConfig, how the admin password hash is written back into that
 * file, and how the database password is found. The loading tests write a configuration into a
 * TestFolder or name an existing file, load it, and compare either the fields read or the text of
 * the error. Tables of cases share one loop body, with SCOPED_TRACE naming the row that failed.
 * The database password tests fill a DatabaseConfig by hand and need real permission bits on the
 * secret file. Environment variables belong to the whole process, so the tests that set one also
 * unset it.
 */
#include "host/config/site_config.h"

#include "host/admin/admin_password_file.h"
#include "host/config/database_password.h"
#include "host/config/site_paths.h"
#include "host/demo/demo_engines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "src/frame/text.h"
#include "src/platform/pcre2_regex.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sets an environment variable for the life of the object, with a name no other test uses.
class ScopedVariable {
 public:
  // setenv copies the value, and its last argument, 1, replaces a variable of that name that is
  // already set. Two of these objects alive at once in one process would share the name, and the
  // first to be destroyed would unset it for both.
  explicit ScopedVariable(const std::string& value)
      : name_("VANTIQUERY_SITE_CONFIG_TEST_" + std::to_string(::getpid())) {
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  // A copy would unset the variable in its own destructor while the first object is still in use.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { ::unsetenv(name_.c_str()); }
  const std::string& name() const { return name_; }

 private:
  // Set before the constructor's body runs and never changed, so the destructor unsets the very
  // name that was set.
  std::string name_;
};

// Writes `content` to `name` in `folder` with the permission bits `mode`.
std::string WriteSecretFile(const TestFolder& folder, const std::string& name,
                            const std::string& content, mode_t mode) {
  // The content is written before the mode is set: a mode such as 0400 could bar the write. chmod
  // also sets the bits exactly, while the mode of a newly created file is narrowed by the umask.
  folder.WriteBytes(name, content);
  const std::string path = folder / name;
  // ASSERT_EQ would not compile here, as it returns without a value from a function that must
  // return a string. EXPECT_EQ records the failure and goes on.
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

// A missing file, an empty one, and one that sets nothing must all load without error and give the
// same defaults.
TEST(LoadSiteConfigTest, UsesTheDefaultsWithoutSettings) {
  const struct {
    const char* label;
    std::optional<std::string> file;  // site.toml's content; none for no file
  } cases[] = {
      {"no site.toml", std::nullopt},
      {"an empty site.toml", ""},
      {"comments only", "# nothing set yet\n"},
      {"an empty [database] table", "[database]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TestFolder folder;
    // No value leaves the folder without a site.toml, which is a different case from a file of no
    // bytes.
    if (c.file) folder.WriteBytes("site.toml", *c.file);

    const Result<SiteConfig> result = LoadSiteConfig(folder.path());

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->site_folder, folder.path());
    const DatabaseConfig& database = result->database;
    EXPECT_EQ(database.backend, StoreBackend::kSqlite);
    EXPECT_EQ(database.data_folder, "data");
    EXPECT_EQ(database.name, "Vantiquery");
    EXPECT_EQ(database.driver, "");
    EXPECT_EQ(database.dialect, SqlDialect::kPostgres);
    EXPECT_EQ(database.port, "");
    EXPECT_EQ(database.server, "");
    EXPECT_EQ(database.password_env, "");
    EXPECT_EQ(database.password_file, "");
    EXPECT_EQ(result->dictionary.folder, "wordlists");
    // The setting stays relative as read; WordListFolder joins it to the site folder.
    EXPECT_EQ(WordListFolder(*result), folder / "wordlists");
    EXPECT_EQ(result->admin.secure_cookie, SecureCookie::kAuto);
    EXPECT_FALSE(result->admin.admin_private_destinations);
    // The field is an optional, and comparing it with a number is true only if it holds that
    // number. Forgetting switched off would therefore fail here.
    EXPECT_EQ(result->harvest.forget_uncached_days, 30.0);
  }
}

// "off" is read as no value and not as 0, because 0 is itself a valid number of days. Fractions
// are taken too, as in 0.5.
TEST(LoadSiteConfigTest, ForgettingUncachedKeywordsCanBeOff) {
  const struct {
    // Put after the equals sign as it stands, so the inner quotes that make "off" a TOML string
    // belong to it.
    const char* value;
    std::optional<double> days;
  } cases[] = {{"\"off\"", std::nullopt}, {"90", 90.0}, {"0.5", 0.5}, {"0", 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TestFolder folder;
    folder.WriteBytes("site.toml", "[harvest]\nforget_uncached_days = " + std::string(c.value));
    const Result<SiteConfig> result = LoadSiteConfig(folder.path());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->harvest.forget_uncached_days, c.days);
  }
}

// The configuration the package installs: its admin cookie travels over https only.
TEST(LoadSiteConfigTest, ReadsThePackagedConfiguration) {
  const TestFolder folder;
  // The second argument names the file to read, here the packaged one in the source tree. The
  // TestFolder holds no site.toml of its own.
  const Result<SiteConfig> result =
      LoadSiteConfig(folder.path(), std::string(VANTIQUERY_SOURCE_DIR) + "/packaging/site.toml");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->admin.secure_cookie, SecureCookie::kAlways);
  EXPECT_FALSE(result->admin.admin_private_destinations);
  EXPECT_FALSE(result->site.snapshot_private_destinations);
  EXPECT_EQ(result->admin.password_hash, "");
  // Its example engines cut their items with selectors, and stay off until switched on.
  ASSERT_EQ(result->engines.size(), 3u);
  for (const EngineConfig& engine : result->engines) {
    SCOPED_TRACE(engine.name);
    EXPECT_FALSE(engine.enabled);
    // An engine cuts its results either with markers or with selectors. These must have the
    // selectors for the item's address and title, and no item_start marker.
    const ItemSelectors selectors = EngineSelectors(engine);
    EXPECT_FALSE(selectors.empty());
    EXPECT_FALSE(selectors.url.empty());
    EXPECT_FALSE(selectors.title.empty());
    EXPECT_TRUE(engine.item_start.empty());
  }
  // Stops the test on a wrong count, because routes[0] below would be out of bounds in an empty
  // list.
  ASSERT_EQ(result->outgoing.routes.size(), 1u);
  EXPECT_EQ(result->outgoing.routes[0].kind, OutgoingRoute::Kind::kDirect);
  // Baidu's and Google's verification pages are blocks; their result pages are not.
  const struct {
    // An index into the engines read above, so these rows depend on the order of the engines in
    // the packaged file. The check for three engines keeps 1 and 2 within bounds.
    size_t engine;
    const char* address;
    bool blocked;
  } addresses[] = {
      {1, "https://wappass.baidu.com/static/captcha/tuxing.html?ak=x&backurl=y", true},
      {1, "https://www.baidu.com/s?wd=hello&ie=utf-8", false},
      {1, "https://www.baidu.com/link?url=abc", false},
      {2, "https://www.google.com/sorry/index?continue=https://www.google.com/search", true},
      {2, "https://www.google.com.hk/sorry/index?q=x", true},
      {2, "https://www.google.com/search?q=sorry&gbv=1", false},
  };
  for (const auto& c : addresses) {
    SCOPED_TRACE(c.address);
    // Pattern and address are both turned into UTF-16 for the regex engine. The pattern has to
    // look at more than a word: q=sorry in a search address is no block, while the /sorry/ page is
    // one on google.com and on google.com.hk alike.
    EXPECT_EQ(MakePcre2RegexEngine()
                  ->Compile(Utf8ToUtf16(result->engines[c.engine].blocked_url))
                  ->Finds(Utf8ToUtf16(c.address)),
              c.blocked);
  }
}

// The demo's configuration built into the command is the demo site's file, and reads.
TEST(LoadSiteConfigTest, TheBuiltInDemoConfigurationReads) {
  const TestFolder folder;
  // The same configuration is read twice, once from the file and once from the text in the
  // command. Comparing the engine count, the first engine's name and the related url shows a
  // built-in text that no longer matches the file.
  const Result<SiteConfig> from_file =
      LoadSiteConfig(folder.path(), std::string(VANTIQUERY_SOURCE_DIR) + "/site/demo/site.toml");
  const Result<SiteConfig> built_in = ReadSiteConfig(folder.path(), DemoSiteToml(), "demo");
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  ASSERT_TRUE(built_in.ok()) << built_in.error();
  ASSERT_EQ(built_in->engines.size(), from_file->engines.size());
  EXPECT_EQ(built_in->engines.size(), 4u);
  EXPECT_EQ(built_in->engines[0].name, from_file->engines[0].name);
  EXPECT_EQ(built_in->related.url, from_file->related.url);
}

// Covers the three words the setting takes. A fourth, "https", is refused in
// NamesWhatIsWrongWithTheSiteAndItsEngines.
TEST(LoadSiteConfigTest, ReadsWhenTheSessionCookieIsSecure) {
  const struct {
    const char* value;
    SecureCookie secure;
  } cases[] = {
      {"auto", SecureCookie::kAuto},
      {"always", SecureCookie::kAlways},
      {"never", SecureCookie::kNever},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TestFolder folder;
    folder.WriteBytes("site.toml", "[admin]\nsecure_cookie = \"" + std::string(c.value) + "\"\n");
    const Result<SiteConfig> result = LoadSiteConfig(folder.path());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->admin.secure_cookie, c.secure);
  }
}

// The setting is kept as written and resolved by WordListFolder. A relative folder is joined to
// the site folder and its ".." folded, so /srv/site with ../shared/lists/ gives
// /srv/shared/lists/, the last slash kept. An absolute folder stands as it is.
TEST(LoadSiteConfigTest, TheWordListFolder) {
  const struct {
    const char* setting;
    const char* folder;     // dictionary.folder as read
    std::string full_path;  // what the library is given; "" for the Windows folder
  } cases[] = {
      {"folder = \"lists\"", "lists", "/srv/site/lists"},
      {"folder = \"../shared/lists/\"", "../shared/lists/", "/srv/shared/lists/"},
      {"folder = \"/usr/share/vantiquery/wordlists\"", "/usr/share/vantiquery/wordlists",
       "/usr/share/vantiquery/wordlists"},
      {"folder = \"\"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const TestFolder folder;
    folder.WriteBytes("site.toml", std::string("[dictionary]\n") + c.setting + "\n");

    Result<SiteConfig> result = LoadSiteConfig(folder.path());

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->dictionary.folder, c.folder);
    // A fixed site folder lets the table spell out the full paths, which the TestFolder's own path
    // would not. It works because WordListFolder reads site_folder when called, and it is why
    // result is not const.
    result->site_folder = "/srv/site";
    EXPECT_EQ(WordListFolder(*result), c.full_path);
  }
}

// Each key gets a value that differs from its default and from the other values, so a key that is
// dropped or read into the wrong field shows up.
TEST(LoadSiteConfigTest, ReadsEveryDatabaseSetting) {
  const TestFolder folder;
  // The port is text in quotes; a bare number is refused in the next test. The single quotes
  // around password_file make a TOML literal string, in which nothing is escaped.
  folder.WriteBytes("site.toml",
                    "# the keyword store\n"
                    "[database]\n"
                    "backend = \"odbc\"\n"
                    "data_folder = \"/var/lib/vantiquery\"\n"
                    "name = \"关键词\"\n"
                    "driver = \"ODBC Driver 18 for SQL Server\"\n"
                    "dialect = \"sqlserver\"\n"
                    "port = \"1433\"\n"
                    "server = \"db.example\"\n"
                    "password_env = \"SITE_DB_PASSWORD\"\n"
                    "password_file = '/etc/vantiquery/db password'\n");

  const Result<SiteConfig> result = LoadSiteConfig(folder.path());

  ASSERT_TRUE(result.ok()) << result.error();
  const DatabaseConfig& database = result->database;
  EXPECT_EQ(database.backend, StoreBackend::kOdbc);
  EXPECT_EQ(database.data_folder, "/var/lib/vantiquery");
  EXPECT_EQ(database.name, "关键词");
  EXPECT_EQ(database.driver, "ODBC Driver 18 for SQL Server");
  EXPECT_EQ(database.dialect, SqlDialect::kSqlServer);
  EXPECT_EQ(database.port, "1433");
  EXPECT_EQ(database.server, "db.example");
  EXPECT_EQ(database.password_env, "SITE_DB_PASSWORD");
  EXPECT_EQ(database.password_file, "/etc/vantiquery/db password");
}

// An error must lead to the place to edit, so the message has to hold the path, the line and a
// telling part. Blank lines in some files move the bad key down, so that a reader that reported
// the table's line would fail.
TEST(LoadSiteConfigTest, NamesTheFileAndLineOfABadSetting) {
  const struct {
    const char* label;
    std::string file;
    int line;            // the line the message names
    std::string detail;  // a part of the message
  } cases[] = {
      {"a parse error", "[database]\nbackend = \"sqlite\"\nname = \"unclosed\n", 3, ""},
      {"an unknown key", "[database]\nbackend = \"sqlite\"\ncolour = \"red\"\n", 3,
       "database.colour"},
      {"a number", "[database]\n\nport = 5432\n", 3, "database.port"},
      {"a boolean", "[database]\nname = true\n", 2, "database.name"},
      {"an array", "[database]\nbackend = \"sqlite\"\ndata_folder = [\"a\"]\n", 3,
       "database.data_folder"},
      {"[database] not a table", "\n\ndatabase = \"sqlite\"\n", 3, "[database]"},
      {"a password", "[database]\nname = \"k\"\npassword = \"hunter2\"\n", 3, "password_env"},
      {"a bad backend", "[database]\nname = \"k\"\nbackend = \"mysql\"\n", 3, "database.backend"},
      {"a bad dialect", "[database]\n\ndialect = \"oracle\"\n", 3, "database.dialect"},
      {"a listen address without a port", "[site]\nlisten = \"127.0.0.1\"\n", 2, "site.listen"},
      {"a port past 65535", "[site]\n\nlisten = \"[::1]:65536\"\n", 3, "site.listen"},
      {"a route that is none", "[outgoing]\n\nroutes = [\"ftp://h:21\"]\n", 3, "outgoing.routes"},
      {"no route", "[outgoing]\nroutes = []\n", 2, "names no route"},
      {"a bind to a name", "[outgoing]\nroutes = [\"bind:localhost\"]\n", 2, "bind:localhost"},
      {"a proxy without a port", "[outgoing]\nroutes = [\"http://proxy\"]\n", 2, "HOST:PORT"},
      {"a route twice", "[outgoing]\nroutes = [\"direct\", \"direct\"]\n", 2, "named twice"},
      {"a user agent on two lines", "[outgoing]\n\nuser_agent = \"a\\nb\"\n", 3,
       "outgoing.user_agent is sent as a header"},
      {"an engine's route that is none",
       "[[engine]]\nname = \"e\"\nurl = \"http://e/?q=[keyword]\"\nitem_start = \"<i>\"\n"
       "item_end = \"</i>\"\nroutes = [\"bind:nowhere\"]\n",
       6, "the routes of engine 1 (e)"},
      {"an engine's header on two lines",
       "[[engine]]\nname = \"e\"\nurl = \"http://e/?q=[keyword]\"\nitem_start = \"<i>\"\n"
       "item_end = \"</i>\"\nheaders = { X = \"a\\nb\" }\n",
       1, "the header \"X\""},
      {"a blocked_url that is no pattern",
       "[[engine]]\nname = \"e\"\nurl = \"http://e/?q=[keyword]\"\nitem_start = \"<i>\"\n"
       "item_end = \"</i>\"\nblocked_url = \"(\"\n",
       1, "blocked_url"},
      {"a word list folder that is no text", "[dictionary]\nfolder = 3\n", 2, "dictionary.folder"},
      {"an unknown dictionary key", "[dictionary]\n\nfile = \"x\"\n", 3, "dictionary.file"},
      {"[dictionary] not a table", "dictionary = \"lists\"\n", 1, "[dictionary]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, so that no file of an earlier case can be read.
    const TestFolder folder;
    folder.WriteBytes("site.toml", c.file);

    const Result<SiteConfig> result = LoadSiteConfig(folder.path());

    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(folder / "site.toml:" + std::to_string(c.line)));
    EXPECT_THAT(result.error(), HasSubstr(c.detail));
  }
}

// Engine "a" names no routes and takes the two of the site. Engine "b" names one, and its list
// replaces the site's instead of adding to it.
TEST(LoadSiteConfigTest, RoutesTheSitesAndAnEnginesOwn) {
  const TestFolder folder;
  // In the proxy's login, %40 stands for an @ that belongs to the user name, as a bare one would
  // separate the login from the host. The ${...} part is filled in from the environment.
  folder.WriteBytes(
      "site.toml",
      "[outgoing]\nroutes = [\"bind:127.0.0.2\", "
      "\"socks5h://u%40x:${VQ_CONFIG_TEST_PROXY}@[::1]:1080\"]\n"
      "accept_language = \"zh-TW\"\n"
      "[[engine]]\nname = \"a\"\nurl = \"http://a/?q=[keyword]\"\nitem_start = \"<i>\"\n"
      "item_end = \"</i>\"\n"
      "[[engine]]\nname = \"b\"\nurl = \"http://b/?q=[keyword]\"\nitem_start = \"<i>\"\n"
      "item_end = \"</i>\"\nroutes = [\"direct\"]\ncookies = true\n"
      "headers = { Referer = \"http://b/\" }\nblocked_url = \"captcha\"\n");
  ::setenv("VQ_CONFIG_TEST_PROXY", "p:w", 1);
  // The variable has to be set only while the file is loaded: the value is filled in here, and the
  // password is still there after the variable is gone. It is unset before the first assertion, so
  // a failure cannot leave it behind for later tests.
  const Result<SiteConfig> config = LoadSiteConfig(folder.path());
  ::unsetenv("VQ_CONFIG_TEST_PROXY");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->outgoing.accept_language, "zh-TW");
  ASSERT_EQ(config->engines.size(), 2u);
  const std::vector<OutgoingRoute>& site_routes = config->engines[0].routes;
  ASSERT_EQ(site_routes.size(), 2u);
  EXPECT_EQ(site_routes[0].kind, OutgoingRoute::Kind::kBind);
  EXPECT_EQ(site_routes[0].address, "127.0.0.2");
  EXPECT_EQ(site_routes[1].kind, OutgoingRoute::Kind::kProxy);
  // The login is taken out of the address and handed on in user and password.
  EXPECT_EQ(site_routes[1].address, "socks5h://[::1]:1080");
  EXPECT_EQ(site_routes[1].name, "socks5h://[::1]:1080");  // no login where it is shown
  EXPECT_EQ(site_routes[1].user, "u@x");
  // The user name ends at the first colon, so the one inside the password stays part of it.
  EXPECT_EQ(site_routes[1].password, "p:w");
  const EngineConfig& own = config->engines[1];
  ASSERT_EQ(own.routes.size(), 1u);
  EXPECT_EQ(own.routes[0].name, "direct");
  EXPECT_TRUE(own.cookies);
  EXPECT_EQ(own.blocked_url, "captcha");
  // Headers are kept as pairs of name and value. The count is asserted because headers[0] is read
  // next.
  ASSERT_EQ(own.headers.size(), 1u);
  EXPECT_EQ(own.headers[0].first, "Referer");
}

// The message must name the key, so that the owner can find it, but not its value: an error may be
// shown or logged where a password should not be.
TEST(LoadSiteConfigTest, NeverRepeatsAPasswordWrittenInTheFile) {
  const TestFolder folder;
  folder.WriteBytes("site.toml", "[database]\npassword = \"hunter2\"\n");

  const Result<SiteConfig> result = LoadSiteConfig(folder.path());

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("database.password"));
  EXPECT_THAT(result.error(), Not(HasSubstr("hunter2")));
}

// The first engine sets nearly everything and the second little more than an engine needs, so the
// second also shows the defaults.
TEST(LoadSiteConfigTest, ReadsTheSiteEnginesAndTheirProfiles) {
  const TestFolder folder;
  // A raw string, so backslashes reach the TOML reader as typed. In item_end the single quotes
  // keep them there too: \s arrives as two characters, ready for the pattern.
  folder.WriteBytes("site.toml", R"(
[site]
listen = "0.0.0.0:80"
code_page = 65001
index_folder = "cache/index"
update_days = 0.5
source_lists = false
snapshot_charset = "utf-8"
snapshot_private_destinations = true
harvest_seconds = 30

[threads]
io = 4
waiting = 128

[limits]
engine_page_bytes = 2097152
snapshot_page_bytes = 3145728
receiving_bytes = 67108864
snapshot_markings = 50

[admin]
password_hash = '$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA'
session_minutes = 30
secure_cookie = "always"
admin_private_destinations = true

[health]
failures_before_suspension = 5
suspension_seconds = 10
suspension_max_seconds = 600

[related]
url = "http://source.example/?q=[keyword]"
charset = "utf-8"
keyword_start = "<a class=r>"
keyword_end = "</a>"

[dictionary]
folder = "/usr/share/vantiquery/wordlists"

[[engine]]
name = "百度样例"
url = "http://one.example/s?wd=[keyword]"
keyword_utf8 = true
charset = "utf-8"
header_name = "Referer"
header_value = ""
error_html = "没有找到"
item_start = '<div class="result">'
item_end = '</div>\s*</div>'
url_start = 'href="'
url_end = '"'
url_filtration = "a,b"
title_start = "<h3>"
title_end = "</h3>"
title_filtration = ""
content_start = "<p>"
content_end = "</p>"
content_filtration = "<[SN]>."

[[engine]]
name = "Two"
url = "http://two.example/?q=[keyword]"
item_start = "<li>"
item_end = "</li>"
enabled = false
)");
  const Result<SiteConfig> result = LoadSiteConfig(folder.path());
  ASSERT_TRUE(result.ok()) << result.error();
  const SiteConfig& config = *result;
  // ListenText gives the address back in the form the file uses, so both directions are checked
  // together.
  EXPECT_EQ(ListenText(config.site.listen), "0.0.0.0:80");
  EXPECT_EQ(config.site.code_page, 65001);
  EXPECT_EQ(config.site.index_folder, "cache/index");
  EXPECT_EQ(config.site.update_days, 0.5);
  EXPECT_FALSE(config.site.source_lists);
  EXPECT_EQ(config.site.snapshot_charset, "utf-8");
  EXPECT_TRUE(config.site.snapshot_private_destinations);
  EXPECT_EQ(config.site.harvest_seconds, 30);
  EXPECT_EQ(config.threads.io, 4);
  EXPECT_EQ(config.threads.waiting, 128);
  // 2 << 20 is 2097152, the number in the file; likewise 3 << 20 is 3145728 and 64 << 20 is
  // 67108864.
  EXPECT_EQ(config.limits.engine_page_bytes, 2 << 20);
  EXPECT_EQ(config.limits.snapshot_page_bytes, 3 << 20);
  EXPECT_EQ(config.limits.receiving_bytes, 64 << 20);
  EXPECT_EQ(config.limits.snapshot_markings, 50);
  // The dollar signs come through unchanged: here they are part of the hash, and nothing is filled
  // in from the environment.
  EXPECT_EQ(config.admin.password_hash, "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
  EXPECT_EQ(config.admin.session_minutes, 30);
  EXPECT_EQ(config.admin.secure_cookie, SecureCookie::kAlways);
  EXPECT_TRUE(config.admin.admin_private_destinations);
  EXPECT_EQ(config.health.failures_before_suspension, 5);
  EXPECT_EQ(config.health.suspension_seconds, 10);
  EXPECT_EQ(config.health.suspension_max_seconds, 600);
  EXPECT_EQ(config.related.url, "http://source.example/?q=[keyword]");
  EXPECT_EQ(config.related.keyword_start, "<a class=r>");
  EXPECT_EQ(config.dictionary.folder, "/usr/share/vantiquery/wordlists");
  ASSERT_EQ(config.engines.size(), 2u);
  const EngineConfig& one = config.engines[0];
  EXPECT_EQ(one.name, "百度样例");
  EXPECT_TRUE(one.keyword_utf8);
  EXPECT_EQ(one.header_name, "Referer");
  EXPECT_EQ(one.header_value, "");
  EXPECT_EQ(one.error_html, "没有找到");
  // The doubled backslashes are C++ escapes; the text compared has a single one before the s, as
  // in the file.
  EXPECT_EQ(one.item_end, "</div>\\s*</div>");
  EXPECT_EQ(one.url_filtration, "a,b");
  EXPECT_EQ(one.content_filtration, "<[SN]>.");
  // The first engine has no enabled key: an engine is on unless the file turns it off, as the
  // second one does.
  EXPECT_TRUE(one.enabled);
  const EngineConfig& two = config.engines[1];
  // The second engine names neither charset nor keyword_utf8, so these two are defaults.
  EXPECT_EQ(two.charset, "gbk");
  EXPECT_FALSE(two.keyword_utf8);
  EXPECT_EQ(two.header_name, std::nullopt);  // no extra header
  EXPECT_EQ(two.error_html, std::nullopt);   // no page taken for an error page
  EXPECT_FALSE(two.enabled);
  // SitePath joins a relative path to the site folder and gives an absolute one back unchanged.
  EXPECT_EQ(SitePath(config, "data"), folder / "data");
  EXPECT_EQ(SitePath(config, "/srv/x"), "/srv/x");
}

TEST(LoadSiteConfigTest, NamesWhatIsWrongWithTheSiteAndItsEngines) {
  const struct {
    const char* label;
    std::string file;
    // Where a file has more than one fault, this settles which one must be named: the engine
    // without a name has no markers either, yet the message must speak of the name. In the
    // url_resolve row, "link?(" is 6 characters long, so offset 6 is its end, where the missing
    // parenthesis is noticed.
    std::string detail;
  } cases[] = {
      {"an unknown table", "[engines]\nname = \"x\"\n", "unknown key engines"},
      {"a code page", "[site]\ncode_page = 1252\n", "site.code_page must be 936 or 65001"},
      {"an index folder outside the site", "[site]\nindex_folder = \"../index\"\n",
       "inside the site folder"},
      {"an absolute index folder", "[site]\nindex_folder = \"/var/index\"\n",
       "inside the site folder"},
      {"a thread count", "[threads]\nwaiting = 0\n", "threads.waiting must be a whole number"},
      {"a receiving budget under 1 MiB", "[limits]\nreceiving_bytes = 1000\n",
       "limits.receiving_bytes"},
      {"a negative freshness", "[site]\nupdate_days = -1\n", "site.update_days"},
      {"forgetting set to another word", "[harvest]\nforget_uncached_days = \"never\"\n",
       "harvest.forget_uncached_days must be a number of 0 or more, or \"off\""},
      {"forgetting before it is searched", "[harvest]\nforget_uncached_days = -1\n",
       "harvest.forget_uncached_days"},
      {"an admin password in clear", "[admin]\npassword = \"hunter2\"\n",
       "vantiquery admin-password"},
      {"a secure_cookie of another word", "[admin]\n\nsecure_cookie = \"https\"\n",
       "site.toml:3: admin.secure_cookie must be \"auto\", \"always\" or \"never\", not "
       "\"https\""},
      {"admin_private_destinations as text", "[admin]\nadmin_private_destinations = \"yes\"\n",
       "admin.admin_private_destinations"},
      {"an engine without [keyword]",
       "[[engine]]\nname = \"E\"\nurl = \"http://e/\"\nitem_start = \"<li>\"\n",
       "has no [keyword]"},
      {"an engine without a name", "[[engine]]\nurl = \"http://e/[keyword]\"\n", "has no name"},
      {"an unknown engine key",
       "[[engine]]\nname = \"E\"\nurl = \"http://e/[keyword]\"\ncolour = 1\n",
       "unknown key engine 1.colour"},
      {"engines as a table", "[engine]\nname = \"E\"\n", "[[engine]]"},
      {"an engine with neither markers nor selectors",
       "[[engine]]\nname = \"E\"\nurl = \"http://e/[keyword]\"\n",
       "needs item_start and item_end, or item_xpath, url_xpath and title_xpath"},
      {"selectors without a title",
       "[[engine]]\nname = \"E\"\nurl = \"http://e/[keyword]\"\nitem_xpath = \"//li\"\n"
       "url_xpath = \"a/@href\"\n",
       "engine 1 (E) needs item_xpath, url_xpath and title_xpath together"},
      {"a url_resolve that is not a pattern",
       "[[engine]]\nname = \"E\"\nurl = \"http://e/[keyword]\"\nitem_start = \"<li>\"\n"
       "url_resolve = \"link?(\"\n",
       "the url_resolve of engine 1 (E) is not a pattern: pattern \"link?(\" at offset 6"},
      {"a selector that is not XPath",
       "[[engine]]\nname = \"E\"\nurl = \"http://e/[keyword]\"\nitem_xpath = \"//li\"\n"
       "url_xpath = \"a/@href\"\ntitle_xpath = \"a[\"\n",
       "engine 1 (E): the title expression \"a[\" is not XPath 1.0"},
      {"a back-off that shrinks",
       "[health]\nsuspension_seconds = 60\nsuspension_max_seconds = 30\n",
       "suspension_max_seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TestFolder folder;
    folder.WriteBytes("site.toml", c.file);
    const Result<SiteConfig> result = LoadSiteConfig(folder.path());
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(folder / "site.toml"));
    EXPECT_THAT(result.error(), HasSubstr(c.detail));
    // Checked for every row, though only the admin password in clear holds this word. Its message
    // must point to the command that sets a password without repeating the one found.
    EXPECT_THAT(result.error(), Not(HasSubstr("hunter2")));
  }
}

// The file belongs to its owner, so the rest of its text has to survive byte for byte. Without an
// [admin] table one is added at the end after a blank line. With one, the hash goes right under
// its heading, before a following [site] could claim it. An old hash loses its whole line, the
// comment behind it included.
TEST(WriteAdminPasswordHashTest, ReplacesOrAddsTheHashKeepingTheRest) {
  const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
  const struct {
    const char* label;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"no file", std::nullopt, "[admin]\npassword_hash = '" + hash + "'\n"},
      {"no [admin]", "# my site\n[site]\nlisten = \"127.0.0.1:80\"\n",
       "# my site\n[site]\nlisten = \"127.0.0.1:80\"\n\n[admin]\npassword_hash = '" + hash + "'\n"},
      {"[admin] without a hash", "[admin]\nsession_minutes = 5\n[site]\n",
       "[admin]\npassword_hash = '" + hash + "'\nsession_minutes = 5\n[site]\n"},
      {"an old hash", "[admin]\nsession_minutes = 5\npassword_hash = \"old\"  # set 2025\n",
       "[admin]\nsession_minutes = 5\npassword_hash = '" + hash + "'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TestFolder folder;
    if (c.before) folder.WriteBytes("site.toml", *c.before);
    EXPECT_TRUE(WriteAdminPasswordHash(folder.path(), hash).ok());
    EXPECT_EQ(folder.ReadBytes("site.toml"), c.after);
    // The comparison of bytes says nothing about meaning; loading the file shows that it is valid
    // TOML and that the hash landed in the right table.
    const Result<SiteConfig> result = LoadSiteConfig(folder.path());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->admin.password_hash, hash);
    // Nothing else may stay in the folder, such as a temporary file used for the writing.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"site.toml"});
  }
  const TestFolder broken;
  // A heading without its closing bracket does not parse. The write must then fail and name the
  // line, without touching the file.
  broken.WriteBytes("site.toml", "[admin\n");
  EXPECT_THAT(WriteAdminPasswordHash(broken.path(), hash).error(), HasSubstr("site.toml:1"));
  EXPECT_EQ(broken.ReadBytes("site.toml"), "[admin\n");  // left as it was
}

// The file written anew is its owner's only; one that exists keeps its permissions.
TEST(WriteAdminPasswordHashTest, ANewFileIsTheOwnersOnly) {
  const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
  const TestFolder fresh;
  ASSERT_TRUE(WriteAdminPasswordHash(fresh.path(), hash).ok());
  struct stat info {};
  ASSERT_EQ(::stat((fresh / "site.toml").c_str(), &info), 0);
  // st_mode also holds the type of the file; the mask leaves the nine permission bits. 0600 lets
  // the owner read and write and gives nobody else anything.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const TestFolder existing;
  // 0644 differs from the 0600 of a new file, so a rewrite that lost the old permissions would
  // show.
  WriteSecretFile(existing, "site.toml", "[site]\n", 0644);
  ASSERT_TRUE(WriteAdminPasswordHash(existing.path(), hash).ok());
  ASSERT_EQ(::stat((existing / "site.toml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Relative settings are joined to the site folder. Without one they would depend on the folder the
// process happens to run in.
TEST(LoadSiteConfigTest, RefusesAnEmptySiteFolder) {
  const Result<SiteConfig> result = LoadSiteConfig("");
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error().find("site folder is empty"), std::string::npos) << result.error();
}

// A file named on purpose must be read: a missing one is not taken for "no settings".
TEST(LoadSiteConfigTest, AMissingNamedFileIsAnError) {
  const TestFolder folder;
  // The folder is in the same state as in the first defaults case, which loads without error; only
  // naming the file makes its absence a failure.
  const Result<SiteConfig> result = LoadSiteConfig(folder.path(), folder / "missing.toml");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr(folder / "missing.toml"));
  EXPECT_THAT(result.error(), HasSubstr("does not exist"));

  // The folder still has no site.toml, so the 7 can only come from the named file.
  folder.WriteBytes("other.toml", "[site]\nharvest_seconds = 7\n");
  const Result<SiteConfig> named = LoadSiteConfig(folder.path(), folder / "other.toml");
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ(named->site.harvest_seconds, 7);
}

// The driver is asked for because of the backend: the defaults, with sqlite, load without one. The
// error is about a key that is not there, so the test asks for the file and the key but no line.
TEST(LoadSiteConfigTest, RefusesOdbcWithoutADriver) {
  const TestFolder folder;
  folder.WriteBytes("site.toml", "[database]\nbackend = \"odbc\"\ndialect = \"postgres\"\n");

  const Result<SiteConfig> result = LoadSiteConfig(folder.path());

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr(folder / "site.toml"));
  EXPECT_THAT(result.error(), HasSubstr("database.driver"));
}

TEST(ReadDatabasePasswordTest, TheEnvironmentVariableWinsOverTheFile) {
  const TestFolder folder;
  // Outlives the loop, so the variable is set in both cases.
  const ScopedVariable variable("from the environment");
  const struct {
    const char* label;
    mode_t file_mode;
  } cases[] = {
      {"an owner-only file", 0600}, {"a file others can read", 0644},  // not even looked at
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DatabaseConfig database;
    // The configuration holds the name of the variable, not the password itself.
    database.password_env = variable.name();
    // Both cases write the same file again; 0600 and 0644 each let the owner do so.
    database.password_file = WriteSecretFile(folder, "password", "from the file\n", c.file_mode);

    // The outer Result says whether reading failed, the inner optional whether there is a password
    // at all. Comparing the optional with a text is true only if it holds that text.
    const Result<std::optional<std::string>> result = ReadDatabasePassword(database);

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "from the environment");
  }
}

TEST(ReadDatabasePasswordTest, AnUnsetVariableFallsBackToTheFile) {
  const TestFolder folder;
  DatabaseConfig database;
  {
    // The variable is unset when this block ends, so password_env goes on naming a variable that
    // no longer exists when the password is read.
    const ScopedVariable variable("gone by now");
    database.password_env = variable.name();
  }
  database.password_file = WriteSecretFile(folder, "password", "from the file\n", 0600);

  const Result<std::optional<std::string>> result = ReadDatabasePassword(database);

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "from the file");
}

// One line end, "\n" or "\r\n", is not part of the secret, as editors tend to add it. Everything
// else is kept: in "pass word ;\"" the space, the semicolon and the quote all stay.
TEST(ReadDatabasePasswordTest, ReadsAnOwnerOnlyFileWithoutItsLineEnd) {
  const struct {
    const char* content;
    // 0400 passes as well as 0600: the owner needs no right to write.
    mode_t mode;
    const char* secret;
  } cases[] = {
      {"s3cret\n", 0600, "s3cret"}, {"s3cret\r\n", 0600, "s3cret"},
      {"s3cret", 0600, "s3cret"},   {"pass word ;\"\n", 0400, "pass word ;\""},
      {"密码\n", 0600, "密码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // A shared folder would not do here, as a file left at 0400 by one case could bar the write of
    // the next.
    const TestFolder folder;
    DatabaseConfig database;
    database.password_file = WriteSecretFile(folder, "password", c.content, c.mode);

    const Result<std::optional<std::string>> result = ReadDatabasePassword(database);

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, c.secret);
  }
}

// One read bit too many is enough to refuse the file, whether it is the group's (0640), the
// others' (0604) or both (0644).
TEST(ReadDatabasePasswordTest, RefusesAFileOthersCanRead) {
  for (const mode_t mode : {0640, 0604, 0644}) {
    // The trace prints the mode in decimal: 0640 appears as 416, 0604 as 388 and 0644 as 420.
    SCOPED_TRACE(mode);
    const TestFolder folder;
    DatabaseConfig database;
    database.password_file = WriteSecretFile(folder, "password", "s3cret\n", mode);

    const Result<std::optional<std::string>> result = ReadDatabasePassword(database);

    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(database.password_file));
    // The message names the path but must not quote what the file holds.
    EXPECT_THAT(result.error(), Not(HasSubstr("s3cret")));
  }
}

// A file that is configured but cannot be read must give an error and not an empty optional, which
// would look as if no password had been set up.
TEST(ReadDatabasePasswordTest, AFileThatCannotBeReadIsAnError) {
  const TestFolder folder;
  const struct {
    const char* label;
    std::string path;
  } cases[] = {
      {"a missing file", folder / "missing"},
      {"a folder", folder.path()},  // owner-only, but holds no text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DatabaseConfig database;
    // password_env is left alone, so the file is the only source and its failure cannot be hidden
    // by a variable.
    database.password_file = c.path;

    const Result<std::optional<std::string>> result = ReadDatabasePassword(database);

    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(c.path));
  }
}

// Having no password configured is no failure: the call succeeds with an empty optional, which a
// caller can tell from a password of no characters.
TEST(ReadDatabasePasswordTest, GivesNothingWhenNeitherIsConfigured) {
  const Result<std::optional<std::string>> result = ReadDatabasePassword(DatabaseConfig{});

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, std::nullopt);
}

}  // namespace
}  // namespace vantiquery
