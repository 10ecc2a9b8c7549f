#include "host/site_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sets an environment variable for the life of the object, with a name no other test uses.
class ScopedVariable {
 public:
  explicit ScopedVariable(const std::string& value)
      : name_("VANTIQUERY_SITE_CONFIG_TEST_" + std::to_string(::getpid())) {
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { ::unsetenv(name_.c_str()); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Writes `content` to `name` in `folder` with the permission bits `mode`.
std::string WriteSecretFile(const TestFolder& folder, const std::string& name,
                            const std::string& content, mode_t mode) {
  folder.WriteBytes(name, content);
  const std::string path = folder / name;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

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
    if (c.file) folder.WriteBytes("site.toml", *c.file);

    const SiteConfigResult result = LoadSiteConfig(folder.path());

    ASSERT_TRUE(result.config.has_value()) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.config->site_folder, folder.path());
    const DatabaseConfig& database = result.config->database;
    EXPECT_EQ(database.backend, "sqlite");
    EXPECT_EQ(database.data_folder, "data");
    EXPECT_EQ(database.name, "Vantiquery");
    EXPECT_EQ(database.driver, "");
    EXPECT_EQ(database.dialect, "postgres");
    EXPECT_EQ(database.port, "");
    EXPECT_EQ(database.server, "");
    EXPECT_EQ(database.password_env, "");
    EXPECT_EQ(database.password_file, "");
    EXPECT_EQ(result.config->dictionary.folder, "wordlists");
    EXPECT_EQ(WordListFolder(*result.config), folder / "wordlists");
  }
}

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

    SiteConfigResult result = LoadSiteConfig(folder.path());

    ASSERT_TRUE(result.config.has_value()) << result.error;
    EXPECT_EQ(result.config->dictionary.folder, c.folder);
    result.config->site_folder = "/srv/site";
    EXPECT_EQ(WordListFolder(*result.config), c.full_path);
  }
}

TEST(LoadSiteConfigTest, ReadsEveryDatabaseSetting) {
  const TestFolder folder;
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

  const SiteConfigResult result = LoadSiteConfig(folder.path());

  ASSERT_TRUE(result.config.has_value()) << result.error;
  const DatabaseConfig& database = result.config->database;
  EXPECT_EQ(database.backend, "odbc");
  EXPECT_EQ(database.data_folder, "/var/lib/vantiquery");
  EXPECT_EQ(database.name, "关键词");
  EXPECT_EQ(database.driver, "ODBC Driver 18 for SQL Server");
  EXPECT_EQ(database.dialect, "sqlserver");
  EXPECT_EQ(database.port, "1433");
  EXPECT_EQ(database.server, "db.example");
  EXPECT_EQ(database.password_env, "SITE_DB_PASSWORD");
  EXPECT_EQ(database.password_file, "/etc/vantiquery/db password");
}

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
      {"a word list folder that is no text", "[dictionary]\nfolder = 3\n", 2, "dictionary.folder"},
      {"an unknown dictionary key", "[dictionary]\n\nfile = \"x\"\n", 3, "dictionary.file"},
      {"[dictionary] not a table", "dictionary = \"lists\"\n", 1, "[dictionary]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TestFolder folder;
    folder.WriteBytes("site.toml", c.file);

    const SiteConfigResult result = LoadSiteConfig(folder.path());

    EXPECT_FALSE(result.config.has_value());
    EXPECT_THAT(result.error, HasSubstr(folder / "site.toml:" + std::to_string(c.line)));
    EXPECT_THAT(result.error, HasSubstr(c.detail));
  }
}

TEST(LoadSiteConfigTest, NeverRepeatsAPasswordWrittenInTheFile) {
  const TestFolder folder;
  folder.WriteBytes("site.toml", "[database]\npassword = \"hunter2\"\n");

  const SiteConfigResult result = LoadSiteConfig(folder.path());

  EXPECT_FALSE(result.config.has_value());
  EXPECT_THAT(result.error, HasSubstr("database.password"));
  EXPECT_THAT(result.error, Not(HasSubstr("hunter2")));
}

TEST(LoadSiteConfigTest, RefusesOdbcWithoutADriver) {
  const TestFolder folder;
  folder.WriteBytes("site.toml", "[database]\nbackend = \"odbc\"\ndialect = \"postgres\"\n");

  const SiteConfigResult result = LoadSiteConfig(folder.path());

  EXPECT_FALSE(result.config.has_value());
  EXPECT_THAT(result.error, HasSubstr(folder / "site.toml"));
  EXPECT_THAT(result.error, HasSubstr("database.driver"));
}

TEST(ReadDatabasePasswordTest, TheEnvironmentVariableWinsOverTheFile) {
  const TestFolder folder;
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
    database.password_env = variable.name();
    database.password_file = WriteSecretFile(folder, "password", "from the file\n", c.file_mode);

    const SecretResult result = ReadDatabasePassword(database);

    EXPECT_EQ(result.secret, "from the environment");
    EXPECT_EQ(result.error, "");
  }
}

TEST(ReadDatabasePasswordTest, AnUnsetVariableFallsBackToTheFile) {
  const TestFolder folder;
  DatabaseConfig database;
  {
    const ScopedVariable variable("gone by now");
    database.password_env = variable.name();
  }
  database.password_file = WriteSecretFile(folder, "password", "from the file\n", 0600);

  const SecretResult result = ReadDatabasePassword(database);

  EXPECT_EQ(result.secret, "from the file");
  EXPECT_EQ(result.error, "");
}

TEST(ReadDatabasePasswordTest, ReadsAnOwnerOnlyFileWithoutItsLineEnd) {
  const struct {
    const char* content;
    mode_t mode;
    const char* secret;
  } cases[] = {
      {"s3cret\n", 0600, "s3cret"}, {"s3cret\r\n", 0600, "s3cret"},
      {"s3cret", 0600, "s3cret"},   {"pass word ;\"\n", 0400, "pass word ;\""},
      {"密码\n", 0600, "密码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const TestFolder folder;
    DatabaseConfig database;
    database.password_file = WriteSecretFile(folder, "password", c.content, c.mode);

    const SecretResult result = ReadDatabasePassword(database);

    EXPECT_EQ(result.secret, c.secret);
    EXPECT_EQ(result.error, "");
  }
}

TEST(ReadDatabasePasswordTest, RefusesAFileOthersCanRead) {
  for (const mode_t mode : {0640, 0604, 0644}) {
    SCOPED_TRACE(mode);
    const TestFolder folder;
    DatabaseConfig database;
    database.password_file = WriteSecretFile(folder, "password", "s3cret\n", mode);

    const SecretResult result = ReadDatabasePassword(database);

    EXPECT_EQ(result.secret, std::nullopt);
    EXPECT_THAT(result.error, HasSubstr(database.password_file));
    EXPECT_THAT(result.error, Not(HasSubstr("s3cret")));
  }
}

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
    database.password_file = c.path;

    const SecretResult result = ReadDatabasePassword(database);

    EXPECT_EQ(result.secret, std::nullopt);
    EXPECT_THAT(result.error, HasSubstr(c.path));
  }
}

TEST(ReadDatabasePasswordTest, GivesNothingWhenNeitherIsConfigured) {
  const SecretResult result = ReadDatabasePassword(DatabaseConfig{});

  EXPECT_EQ(result.secret, std::nullopt);
  EXPECT_EQ(result.error, "");
}

}  // namespace
}  // namespace vantiquery
