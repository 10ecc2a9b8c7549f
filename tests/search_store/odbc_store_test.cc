/*
 * Checks how a page's connection string becomes an ODBC one, and how connections opened from it
 * behave. The mapping tests are plain string work: ReadDriverKeys parses the mapped text back into
 * keys, so a value that broke out of its place shows up as a different map. The connector tests
 * open against a missing driver or a LoopbackSocket and match the ScriptError thrown.
 * PostgresStoreTest takes a server's port and password from the environment and skips without
 * them; tests that need tables go through OpenWithTable, whose schema TearDown drops over the same
 * connection.
 */
#include "src/platform/odbc_store.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/store/harvest_table.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/search/keyword_store.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Ends in ";" so that callers can append "Server=..." directly. Neither of these two keys may
// appear in the mapped string.
constexpr char16_t kPageKeys[] = u"Provider=SQLOLEDB.1;Persist Security Info=False;";

// Reads a connection string the way the unixODBC driver manager does, as do the drivers
// for the values written for them: "key=value;" pairs, a value in braces may hold ";" and
// "=", and "}}" inside braces stands for "}". Fails the test on a key given twice.
std::map<std::u16string, std::u16string> ReadDriverKeys(std::u16string_view text) {
  std::map<std::u16string, std::u16string> keys;
  // Stands at the start of a key on each pass. For "Driver={a}}b};UID=web" the first pass reads
  // Driver as "a}b" and stops at the ";", the second reads UID as "web".
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find(u'=', at);
    if (equals == std::u16string_view::npos) {
      ADD_FAILURE() << "a key without a value";
      break;
    }
    const std::u16string key(text.substr(at, equals - at));
    std::u16string value;
    // The key ends at the first "=", so a later one belongs to the value. Only a brace right after
    // that "=" opens a braced value; in "UID=we}b=x" the brace is ordinary text.
    at = equals + 1;
    if (at < text.size() && text[at] == u'{') {
      for (++at; at < text.size(); ++at) {
        if (text[at] == u'}') {
          if (at + 1 < text.size() && text[at + 1] == u'}') {
            value += u'}';
            ++at;
            continue;
          }
          break;
        }
        value += text[at];
      }
      // When the closing brace is missing, the loop has already reached text.size() and this goes
      // one past it, which is why the checks that follow compare with "<".
      ++at;  // the closing brace
    } else {
      // The last value may lack its ";": find then gives npos, and min brings it back to the end
      // of the text.
      const size_t end = std::min(text.find(u';', at), text.size());
      value = std::u16string(text.substr(at, end - at));
      at = end;
    }
    // Must come before the assignment, which would overwrite the first value and hide the
    // repetition.
    EXPECT_FALSE(keys.contains(key)) << "key given twice: " << Utf16ToUtf8(key);
    keys[key] = value;
    if (at < text.size()) {
      // A plain value can stop only at ";" or at the end, so this catches text left over after a
      // closing brace, such as the "b" in "{a}b".
      EXPECT_EQ(text[at], u';') << "no ';' after the value of " << Utf16ToUtf8(key);
      ++at;
    }
  }
  return keys;
}

// A TCP socket on a free loopback port, closed when it goes. Bound but not listening, it
// refuses connections; listening, it takes them into its queue and never answers.
class LoopbackSocket {
 public:
  // The non-blocking flag on this descriptor is what lets HasClient() return at once when nobody
  // is waiting.
  LoopbackSocket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed sin_port asks the kernel to pick a free port, and getsockname then writes the
    // chosen one into address. The order of the conditions matters: bind needs a valid descriptor,
    // and getsockname has a port to report only after bind.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback socket";
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackSocket(const LoopbackSocket&) = delete;  // owns the descriptor
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // The kernel completes connections into this queue without an accept, so a client connects
  // successfully and then waits for bytes that do not come.
  bool Listen() { return listen(fd_, 8) == 0; }
  // Whether a client connected since Listen(); does not wait.
  bool HasClient() {
    // Takes one connection out of the queue, so each true answer uses up one client. The flag
    // passed here applies to the accepted descriptor only; not waiting comes from the listening
    // socket itself.
    const int client = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK);
    if (client < 0) return false;
    close(client);
    return true;
  }
  std::u16string port() const { return DecimalText(port_); }

 private:
  int fd_;
  // In host byte order, ready to be written as decimal text into a server name.
  uint16_t port_ = 0;
};

// Compares whole strings, so the order of the keys and the quoting are fixed as well. For
// PostgreSQL only the driver and the password stand in braces; for FreeTDS every value does, and
// two keys of its own follow.
TEST(OdbcConnectionStringTest, MapsThePageKeysToTheDriverKeys) {
  const OdbcSettings postgres{"PostgreSQL Unicode", SqlDialect::kPostgres, std::nullopt, ""};
  // The last setting is the port for pages that name none: "db.example" gets 5544, while
  // "db.example,5433" keeps 5433.
  const OdbcSettings postgres_port{"PostgreSQL Unicode", SqlDialect::kPostgres, std::nullopt,
                                   "5544"};
  const OdbcSettings freetds{"FreeTDS", SqlDialect::kSqlServer, std::nullopt, ""};
  struct Case {
    const char* name;
    const OdbcSettings* settings;
    std::u16string server;
    std::u16string expected;
  };
  // The server value is split into host and port. A comma or a single colon starts a port, and
  // brackets are dropped from "[::1]:5433". In a bare "fe80::1" the colons belong to the address,
  // so no Port key may appear.
  const Case cases[] = {
      {"host only", &postgres, u"db.example",
       u"Driver={PostgreSQL Unicode};Server=db.example;Database=kw;UID=web;PWD={pw};"},
      {"host,port", &postgres, u"db.example,5433",
       u"Driver={PostgreSQL Unicode};Server=db.example;Port=5433;Database=kw;UID=web;PWD={pw};"},
      {"host:port", &postgres, u"10.0.0.7:5433",
       u"Driver={PostgreSQL Unicode};Server=10.0.0.7;Port=5433;Database=kw;UID=web;PWD={pw};"},
      {"port from the settings", &postgres_port, u"db.example",
       u"Driver={PostgreSQL Unicode};Server=db.example;Port=5544;Database=kw;UID=web;PWD={pw};"},
      {"the page's port wins", &postgres_port, u"db.example,5433",
       u"Driver={PostgreSQL Unicode};Server=db.example;Port=5433;Database=kw;UID=web;PWD={pw};"},
      {"bracketed IPv6 with port", &postgres, u"[::1]:5433",
       u"Driver={PostgreSQL Unicode};Server=::1;Port=5433;Database=kw;UID=web;PWD={pw};"},
      {"bare IPv6", &postgres, u"fe80::1",
       u"Driver={PostgreSQL Unicode};Server=fe80::1;Database=kw;UID=web;PWD={pw};"},
      {"FreeTDS host,port", &freetds, u"sql.example,1433",
       u"Driver={FreeTDS};Server={sql.example};Port={1433};Database={kw};UID={web};PWD={pw};"
       u"TDS_Version={7.4};ClientCharset={UTF-8};"},
      {"FreeTDS host only", &freetds, u"sql.example",
       u"Driver={FreeTDS};Server={sql.example};Database={kw};UID={web};PWD={pw};"
       u"TDS_Version={7.4};ClientCharset={UTF-8};"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page's own password is a decoy: the mapping must use the "pw" passed as its third
    // argument, and "ignored" must not turn up in the result.
    const ConnectionString page(std::u16string(kPageKeys) + u"Server=" + c.server +
                                u";User ID=web;Password=ignored;Database=kw;");
    EXPECT_EQ(Utf16ToUtf8(OdbcConnectionString(*c.settings, page, u"pw")), Utf16ToUtf8(c.expected));
  }
}

// Quoted for the page's connection string, so that ";" reaches the mapping.
std::u16string Quoted(std::u16string_view value) {
  // A quote inside the value is doubled, so a"b is written as "a""b".
  return u"\"" + ReplaceAll(value, u"\"", u"\"\"") + u"\"";
}

// Reads the mapped string back as a driver would and compares the complete map, so an added key
// fails as surely as a changed value. The password "a}b;PWD=c" has to travel as "{a}}b;PWD=c}";
// with its brace left single, the value would end at "a" and the reader would report the "b" after
// it.
TEST(OdbcConnectionStringTest, NoValueCanAddOrReplaceAKey) {
  const OdbcSettings postgres{"PostgreSQL Unicode", SqlDialect::kPostgres, std::nullopt, ""};
  const OdbcSettings freetds{"FreeTDS", SqlDialect::kSqlServer, std::nullopt, ""};
  struct Case {
    const char* name;
    const OdbcSettings* settings;
    std::u16string server, user, password, database;
  };
  // The FreeTDS values here hold ";", "=" and "{" but no "}", since braces can carry all of those.
  // Values with a closing brace are refused for that driver and belong to the next test.
  const Case cases[] = {
      {"key in the password", &postgres, u"h", u"web", u"x;Driver={Evil};DSN=x", u"kw"},
      {"closing brace in the password", &postgres, u"h", u"web", u"a}b;PWD=c", u"kw"},
      {"doubled braces in the password", &postgres, u"h", u"web", u"}}{{}", u"kw"},
      {"password ending in a brace", &postgres, u"h", u"web", u"secret}", u"kw"},
      {"user with braces and equals", &postgres, u"h", u"we}b=x", u"pw", u"kw"},
      {"Chinese values", &postgres, u"数据库", u"用户", u"密码};", u"关键词"},
      {"FreeTDS key in the password", &freetds, u"h", u"web", u"x;UID=sa;{", u"kw"},
      {"FreeTDS server with a key", &freetds, u"h;Port=1", u"web", u"pw", u"kw"},
      {"FreeTDS database with equals signs", &freetds, u"h", u"web", u"pw", u"a=b;c=d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No password is given in the page's string; it reaches the mapping only as an argument.
    const ConnectionString page(std::u16string(kPageKeys) + u"Server=" + Quoted(c.server) +
                                u";User ID=" + Quoted(c.user) + u";Database=" + Quoted(c.database) +
                                u";");
    const auto keys = ReadDriverKeys(OdbcConnectionString(*c.settings, page, c.password));
    std::map<std::u16string, std::u16string> expected = {
        {u"Driver", Utf8ToUtf16(c.settings->driver)},
        {u"Server", c.server},
        {u"Database", c.database},
        {u"UID", c.user},
        {u"PWD", c.password}};
    if (c.settings->dialect == SqlDialect::kSqlServer) {
      expected[u"TDS_Version"] = u"7.4";
      expected[u"ClientCharset"] = u"UTF-8";
    }
    EXPECT_EQ(keys, expected);
  }
}

// The counterpart of the round trip: a value that the driver's syntax cannot carry must make the
// mapping throw, before a connection is even attempted, rather than arrive altered.
TEST(OdbcConnectionStringTest, RefusesValuesADriverWouldMisread) {
  const OdbcSettings postgres{"PostgreSQL Unicode", SqlDialect::kPostgres, std::nullopt, ""};
  const OdbcSettings freetds{"FreeTDS", SqlDialect::kSqlServer, std::nullopt, ""};
  struct Case {
    const char* name;
    const OdbcSettings* settings;
    std::u16string server, user, password, database;
    // The key as the page spells it, which the message must use: "User ID", not the driver's
    // "UID".
    const char* key;
  };
  const Case cases[] = {
      // psqlODBC keeps the braces of any value but the password.
      {"semicolon in the server", &postgres, u"h;Port=1", u"web", u"pw", u"kw", "Server"},
      {"brace-first database", &postgres, u"h", u"web", u"pw", u"{kw}", "Database"},
      {"semicolon in the user", &postgres, u"h", u"web;x", u"pw", u"kw", "User ID"},
      // FreeTDS ends a braced value at the first "};" and has no escape for it.
      {"FreeTDS brace in the password", &freetds, u"h", u"web", u"Secret};Port=1", u"kw",
       "Password"},
      {"FreeTDS brace in the database", &freetds, u"h", u"web", u"pw", u"k}w", "Database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConnectionString page(std::u16string(kPageKeys) + u"Server=" + Quoted(c.server) +
                                u";User ID=" + Quoted(c.user) + u";Database=" + Quoted(c.database) +
                                u";");
    // For the key "Database" the message must contain "the Database of". It names the key at fault
    // but must not quote the password, whose recognisable part is "Secret".
    EXPECT_THAT([&] { OdbcConnectionString(*c.settings, page, c.password); },
                ThrowsScriptError(kProviderError, HasSubstr(std::string("the ") + c.key + " of"))
                    .What(Not(HasSubstr("Secret"))));
  }
}

// Runs once with a password from the page and once with an empty one, while the settings hold a
// secret throughout. The message has to name the driver and the server, and neither password may
// show in it.
TEST(OdbcConnectorTest, AMissingDriverFailsWithoutThePassword) {
  const auto connector =
      MakeOdbcConnector({"No Such Driver", SqlDialect::kPostgres, "Site-Secret-41", ""});
  for (const std::u16string password : {u"Page-Secret-97", u""}) {
    SCOPED_TRACE(Utf16ToUtf8(password));
    EXPECT_THAT(
        [&] {
          connector->Open(std::u16string(kPageKeys) + u"Server=127.0.0.1;User ID=web;Password=" +
                              password + u";Database=kw;",
                          5);
        },
        ThrowsScriptError(kProviderError,
                          AllOf(HasSubstr("No Such Driver"), HasSubstr("127.0.0.1")))
            .What(AllOf(Not(HasSubstr("Page-Secret-97")), Not(HasSubstr("Site-Secret-41")))));
  }
}

TEST(OdbcConnectorTest, FreeTdsGoesToTheServerAndPortGiven) {
  LoopbackSocket server;
  ASSERT_TRUE(server.Listen());
  // The port "1" in the settings is there to lose: the page names the port of the listening
  // socket, and reaching that socket proves that the page's port was used.
  const auto connector = MakeOdbcConnector({"FreeTDS", SqlDialect::kSqlServer, std::nullopt, "1"});
  try {
    connector->Open(std::u16string(kPageKeys) + u"Server=127.0.0.1," + server.port() +
                        u";User ID=sa;Password=Secret-5;Database=kw;",
                    1);
    ADD_FAILURE() << "logged in to a server that never answers";
  } catch (const ScriptError& error) {
    // unixODBC reports a driver library it cannot load in these words. This has to be looked at
    // before the expectations, which would otherwise fail on a machine without the driver.
    if (error.description().find("Can't open lib") != std::string::npos) {
      GTEST_SKIP() << "the FreeTDS driver (package tdsodbc) is not installed";
    }
    EXPECT_EQ(error.number(), kProviderError) << error.description();
    EXPECT_THAT(error.description(), HasSubstr("HYT00"));  // waited for the login's answer
    EXPECT_THAT(error.what(), Not(HasSubstr("Secret-5")));
  }
  // The connection stays in the queue after the client has given up, so it can still be counted
  // here.
  EXPECT_TRUE(server.HasClient());
}

// The tests below need a PostgreSQL server: scripts/postgres-test-server.sh starts one
// and prints the variables they read.
class PostgresStoreTest : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, but TearDown still runs, so
  // it must cope with a fixture that never opened a connection.
  void SetUp() override {
    const char* port = std::getenv("VANTIQUERY_TEST_PG_PORT");
    const char* password_file = std::getenv("VANTIQUERY_TEST_PG_PASSWORD_FILE");
    if (port == nullptr || *port == '\0' || password_file == nullptr) {
      GTEST_SKIP() << "no PostgreSQL server: eval \"$(scripts/postgres-test-server.sh start)\"";
    }
    port_ = Utf8ToUtf16(port);
    std::ifstream file(password_file);
    std::string line;
    // Takes the first line without its line break. A file that cannot be opened also leaves the
    // line empty and is caught by the check below.
    std::getline(file, line);
    ASSERT_FALSE(line.empty()) << "no password in " << password_file;
    password_ = Utf8ToUtf16(line);
  }

  void TearDown() override {
    // There is nothing to drop when SetUp skipped, when the test used only connections of its own,
    // or when opening failed. CASCADE is needed because the schema still holds its tables.
    if (connection_ && connection_->is_open() && !schema_.empty()) {
      connection_->Execute(u"DROP SCHEMA " + schema_ + u" CASCADE", {});
    }
  }

  std::u16string PageString(std::u16string_view password,
                            std::u16string_view user = u"vantiquery") const {
    // The password goes in as it is, so a caller whose password holds ";" must pass it through
    // Quoted first. An empty one gives "Password=;", which counts as no password from the page.
    return std::u16string(kPageKeys) + u"Server=127.0.0.1," + port_ + u";User ID=" +
           std::u16string(user) + u";Password=" + std::u16string(password) +
           u";Database=vantiquery_test;";
  }

  // The site's secret belongs to the test server, as the pages name it.
  std::shared_ptr<SqlConnector> Connector(std::optional<std::string> site_password) const {
    // The server must be spelled exactly as PageString spells it, comma and port included, or the
    // site's password is withheld.
    return MakeOdbcConnector({"PostgreSQL Unicode", SqlDialect::kPostgres, std::move(site_password),
                              "", "127.0.0.1," + Utf16ToUtf8(port_)});
  }

  // A connection working in a schema of this test's own, holding an empty keyword table,
  // so that tests running side by side do not meet.
  SqlConnection& OpenWithTable() {
    connection_ = Connector(std::nullopt)->Open(PageString(password_), 25);
    static std::atomic<int> counter{0};
    // The process ID keeps test processes apart and the counter keeps tests within one process
    // apart, giving names such as test_4242_0 and test_4242_1.
    schema_ = u"test_" + DecimalText(getpid()) + u"_" + DecimalText(counter++);
    connection_->Execute(u"CREATE SCHEMA " + schema_, {});
    // Holds for this session only: unqualified names such as Keyword then mean this schema's
    // tables. It must come before the table statements, and a second connection does not see the
    // setting.
    connection_->Execute(u"SET search_path TO " + schema_, {});
    for (const std::u16string& statement : KeywordTableSchema(SqlDialect::kPostgres)) {
      connection_->Execute(statement, {});
    }
    // The fixture keeps ownership, so the reference is good until connection_ is replaced or
    // destroyed.
    return *connection_;
  }

  std::u16string port_;
  std::u16string password_;
  std::unique_ptr<SqlConnection> connection_;
  // Stays empty until OpenWithTable names a schema, which tells TearDown whether there is one to
  // drop.
  std::u16string schema_;
};

// A date to the second, local time.
DateTime At(int year, int month, int day, int hour, int minute, int second) {
  return DateTime{SerialFromCivil({year, month, day, hour, minute, second})};
}

// The one value a query returns.
ScriptValue Single(SqlConnection& connection, std::u16string_view sql,
                   std::vector<ScriptValue> params = {}) {
  // A function that returns a value cannot use the ASSERT macros, so a wrong shape is recorded as
  // a failure and an empty value is returned when there is no cell to read.
  const SqlRows rows = connection.Execute(sql, params);
  EXPECT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.columns.size(), 1u);
  if (rows.rows.empty() || rows.rows[0].empty()) return ScriptValue();
  return rows.rows[0][0];
}

// The site's secret goes only to the server it belongs to: a page naming the same
// server another way (or another server) gets no password from the site.
TEST_F(PostgresStoreTest, TheSitesPasswordGoesToItsOwnServerOnly) {
  const std::string right = Utf16ToUtf8(password_);
  const std::u16string other_name = std::u16string(kPageKeys) + u"Server=localhost," + port_ +
                                    u";User ID=vantiquery;Password=;Database=vantiquery_test;";
  EXPECT_THAT([&] { Connector(right)->Open(other_name, 25); },
              ThrowsScriptError(kProviderError, HasSubstr("no password supplied")));
  // The control: the same settings and an empty page password do open when the name matches, so
  // the refusal above comes from the name alone.
  EXPECT_TRUE(Connector(right)->Open(PageString(u""), 25)->is_open());
}

TEST_F(PostgresStoreTest, LogsInWithThePagesOrTheSitesPassword) {
  struct Case {
    const char* name;
    std::u16string page_password;
    std::optional<std::string> site_password;
    const char* refusal;  // nullptr: it opens
  };
  const std::string right = Utf16ToUtf8(password_);
  // A password from the page is used whenever it is not empty, with no second try: a wrong one
  // fails even though the site's is right. The site's serves only when the page gives none.
  const Case cases[] = {
      {"page password", password_, std::nullopt, nullptr},
      {"site password when the page gives none", u"", right, nullptr},
      {"the page's wrong password wins", u"Wrong-Pass-7Q", right, "password authentication failed"},
      {"wrong page password", u"Wrong-Pass-7Q", std::nullopt, "password authentication failed"},
      {"no password at all", u"", std::nullopt, "no password supplied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto open = [&] {
      return Connector(c.site_password)->Open(PageString(c.page_password), 25);
    };
    if (c.refusal == nullptr) {
      const auto connection = open();
      EXPECT_TRUE(connection->is_open());
      EXPECT_EQ(Single(*connection, u"SELECT current_user").text(), u"vantiquery");
    } else {
      EXPECT_THAT(open, ThrowsScriptError(kProviderError,
                                          AllOf(HasSubstr("vantiquery_test"), HasSubstr(c.refusal)))
                            .Where("ODBC")
                            .What(AllOf(Not(HasSubstr("Wrong-Pass-7Q")), Not(HasSubstr(right)))));
    }
  }
}

TEST_F(PostgresStoreTest, LogsInWithAPasswordFullOfConnectionStringSyntax) {
  SqlConnection& admin = OpenWithTable();
  // A role belongs to the whole server, not to the schema, so TearDown would not remove it. The
  // process ID keeps parallel runs from sharing a name.
  const std::u16string role = u"awkward_" + DecimalText(getpid());
  const std::u16string awkward = u"p}w;PWD={x};{y}}=密";
  // Role statements take no parameters; the password is a constant of this test.
  admin.Execute(u"CREATE ROLE " + role + u" LOGIN PASSWORD '" + awkward + u"'", {});
  // Catches a failed login so that the DROP ROLE after the block still runs. The connection opened
  // inside closes at the end of the block, before its role is dropped.
  try {
    const auto connection = Connector(std::nullopt)->Open(PageString(Quoted(awkward), role), 25);
    EXPECT_EQ(Single(*connection, u"SELECT current_user").text(), role);
    const auto open = [&](std::u16string password) {
      // The password is captured by copy because the returned function runs after this parameter
      // is gone.
      return [&, password] { Connector(std::nullopt)->Open(PageString(password, role), 25); };
    };
    const auto refused =
        ThrowsScriptError(kProviderError, HasSubstr("password authentication failed"))
            .What(Not(HasSubstr("PWD={x}")));
    // A prefix of it up to the ";" is not the password.
    EXPECT_THAT(open(u"p}w"), refused);
    // Lacks only the final "=密", so a login that cut the password off after its last brace would
    // be noticed.
    EXPECT_THAT(open(Quoted(u"p}w;PWD={x};{y}}")), refused);
  } catch (const ScriptError& error) {
    ADD_FAILURE() << error.what();
  }
  admin.Execute(u"DROP ROLE " + role, {});
}

TEST_F(PostgresStoreTest, AServerThatDoesNotAnswerFailsWithinTheTimeOut) {
  // A port nobody listens on (the kernel refuses at once), and one whose listener never
  // answers (only the time-out ends the wait; without it the test would hang).
  LoopbackSocket refusing;
  LoopbackSocket silent;
  // Only this socket listens. The other stays merely bound, which keeps its port reserved while
  // connections to it are refused.
  ASSERT_TRUE(silent.Listen());
  for (const LoopbackSocket* server : {&refusing, &silent}) {
    SCOPED_TRACE(server == &silent ? "silent" : "refusing");
    const std::u16string page = std::u16string(kPageKeys) + u"Server=127.0.0.1:" + server->port() +
                                u";User ID=vantiquery;Password=" + password_ +
                                u";Database=vantiquery_test;";
    EXPECT_THAT([&] { Connector(std::nullopt)->Open(page, 2); },
                ThrowsScriptError(kProviderError, HasSubstr("127.0.0.1"))
                    .What(Not(HasSubstr(Utf16ToUtf8(password_)))));
  }
  // The driver went to the port the string named.
  EXPECT_TRUE(silent.HasClient());
}

TEST_F(PostgresStoreTest, KeywordRowsRoundTrip) {
  SqlConnection& store = OpenWithTable();
  struct Case {
    const char* name;
    std::u16string keyword;
    std::u16string code;
  };
  const Case cases[] = {
      {"Chinese", u"中文搜索", u"-2120251432161"},
      {"SQL as text", u"'; DROP TABLE Keyword; --", u"39593268"},
      {"quotes and backslash", u"a\\'b\"c", u"97"},
      {"outside the BMP", u"😀𠀀", u"6363"},
  };
  // A whole second, so the serial read back can be compared for exact equality.
  const DateTime added = At(2026, 12, 16, 13, 5, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddKeyword(store, c.keyword, c.code, added);
    const std::optional<KeywordRow> row = LookupKeyword(store, c.code);
    ASSERT_TRUE(row.has_value());
    ASSERT_EQ(row->id.kind(), ValueKind::kInt32);
    EXPECT_EQ(row->keyword_code.text(), c.code);
    ASSERT_EQ(row->update_time.kind(), ValueKind::kDate);
    EXPECT_EQ(row->update_time.date().serial, added.serial);
    const std::vector<ScriptValue> id = {row->id};
    // Reads the text by the row's ID, apart from the lookup by code, to show that the keyword
    // itself was stored unchanged.
    EXPECT_EQ(Single(store, u"SELECT Keyword FROM Keyword WHERE ID = ?", id).text(), c.keyword);
  }
  // One row for each case: the keyword that looks like a DROP TABLE statement was stored as text
  // and the table is still there.
  EXPECT_EQ(Single(store, u"SELECT COUNT(*) FROM Keyword").int32(), 4);
  EXPECT_FALSE(LookupKeyword(store, u"404").has_value());
}

TEST_F(PostgresStoreTest, HitsCountUntilTheNextHarvest) {
  SqlConnection& store = OpenWithTable();
  AddKeyword(store, u"搜索", u"-2120251432161", At(2026, 1, 2, 3, 4, 5));
  AddKeyword(store, u"other", u"111", At(2026, 1, 2, 3, 4, 5));
  const int32_t id = LookupKeyword(store, u"-2120251432161")->id.int32();
  const std::vector<ScriptValue> params = {ScriptValue(id)};
  const std::u16string hot = u"SELECT Hot FROM Keyword WHERE ID = ?";

  for (int i = 0; i < 5; ++i) CountKeywordHit(store, id);
  // A new row starts at 1, so five hits make 6; the harvest below sets it back to 1.
  EXPECT_EQ(Single(store, hot, params).int32(), 6);

  const DateTime harvested = At(2026, 2, 28, 23, 59, 59);
  UpdateKeyword(store, id, harvested);
  EXPECT_EQ(Single(store, hot, params).int32(), 1);
  EXPECT_EQ(LookupKeyword(store, u"-2120251432161")->update_time.date().serial, harvested.serial);

  // Neither statement touches another row, nor fails on an ID no row has.
  CountKeywordHit(store, id + 1000);
  // The table holds two rows, so this ID matches none, and an update of no rows must pass
  // silently.
  UpdateKeyword(store, id + 1000, harvested);
  const SqlRows other =
      store.Execute(u"SELECT Hot, UpdateTime FROM Keyword WHERE KeywordCode = '111'", {});
  ASSERT_EQ(other.rows.size(), 1u);
  EXPECT_EQ(other.Get(0, u"Hot").int32(), 1);
  EXPECT_EQ(other.Get(0, u"UpdateTime").date().serial, At(2026, 1, 2, 3, 4, 5).serial);
}

// The statements that find and forget the keywords no harvest cached, as PostgreSQL takes
// them: rows in pages of the limit, a harvested keyword keeps its row, a renewed row stays.
TEST_F(PostgresStoreTest, KeywordsNoHarvestCachedAreFoundInPagesAndForgotten) {
  SqlConnection& store = OpenWithTable();
  for (const std::u16string& statement : HarvestTableSchema(SqlDialect::kPostgres)) {
    store.Execute(statement, {});
  }
  const DateTime old = At(2026, 1, 2, 3, 4, 5);
  // The cut-off: the three January rows are older, "recent" from July is not. "cached" drops out
  // because a harvest recorded it, which leaves "a" and "b" to be found.
  const DateTime before = At(2026, 6, 1, 0, 0, 0);
  AddKeyword(store, u"cached", u"1", old);
  AddKeyword(store, u"a", u"2", old);
  AddKeyword(store, u"b", u"3", old);
  AddKeyword(store, u"recent", u"4", At(2026, 7, 1, 0, 0, 0));
  ASSERT_TRUE(TakeHarvestLease(store, u"1", u"host", old, old));  // as a harvest does
  RecordHarvestedKeyword(store, u"1", u"cached");
  ASSERT_TRUE(TakeHarvestLease(store, u"3", u"host", old, old));  // a lease, nothing cached

  const std::vector<UncachedKeyword> first = UncachedKeywordsBefore(store, before, 0, 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].keyword, u"a");
  // Pages go by ID: the last ID of one page is where the next begins, so "a" is not returned
  // again.
  const std::vector<UncachedKeyword> rest = UncachedKeywordsBefore(store, before, first[0].id, 10);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].keyword, u"b");

  // Renews "a" between finding and deleting. The delete checks the date again, so the row stays
  // although its ID was already on the list.
  SetKeywordUpdateTime(store, u"2", At(2026, 8, 1, 0, 0, 0));  // searched meanwhile
  DeleteKeywordRowBefore(store, first[0].id, before);
  DeleteKeywordRowBefore(store, rest[0].id, before);
  DeleteUncachedLeasesBefore(store, before);
  // Four rows less "b" leaves "cached", "a" and "recent".
  EXPECT_EQ(Single(store, u"SELECT COUNT(*) FROM Keyword").int32(), 3);
  EXPECT_FALSE(LookupKeyword(store, u"3").has_value());
  EXPECT_EQ(Single(store, u"SELECT COUNT(*) FROM KeywordHarvest").int32(), 1);  // the cached
  EXPECT_EQ(HarvestedKeyword(store, u"1"), u"cached");
}

TEST_F(PostgresStoreTest, ValuesKeepTheirKindThroughAStatement) {
  SqlConnection& store = OpenWithTable();
  const std::u16string long_text(20000, u'词');
  struct Case {
    const char* name;
    std::u16string sql;
    ScriptValue param;
    ScriptValue expected;
  };
  // Whole numbers come back as int32 when they fit, whatever the column type: BIGINT 7 and NUMERIC
  // 12 do, while 5000000 * 1000 = 5e9 exceeds 2147483647 and becomes a double. An int16 also
  // returns as int32. An empty value is sent as null, but empty text stays text. A date 0.4
  // seconds past the second comes back as that second.
  const Case cases[] = {
      {"text", u"SELECT CAST(? AS TEXT)", ScriptValue(u"中文 text"), ScriptValue(u"中文 text")},
      {"long text", u"SELECT CAST(? AS TEXT)", ScriptValue(long_text), ScriptValue(long_text)},
      {"empty text", u"SELECT CAST(? AS TEXT)", ScriptValue(u""), ScriptValue(u"")},
      {"int32", u"SELECT CAST(? AS INTEGER)", ScriptValue(int32_t{-2147483647}),
       ScriptValue(int32_t{-2147483647})},
      {"int16", u"SELECT CAST(? AS INTEGER) + 1", ScriptValue(int16_t{41}),
       ScriptValue(int32_t{42})},
      {"bigint in range", u"SELECT CAST(? AS BIGINT)", ScriptValue(int32_t{7}),
       ScriptValue(int32_t{7})},
      {"bigint beyond 32 bits", u"SELECT CAST(? AS BIGINT) * 1000", ScriptValue(int32_t{5000000}),
       ScriptValue(5e9)},
      {"double", u"SELECT CAST(? AS DOUBLE PRECISION)", ScriptValue(2.5e-3), ScriptValue(2.5e-3)},
      {"whole numeric", u"SELECT CAST(? AS NUMERIC(10, 0))", ScriptValue(int32_t{12}),
       ScriptValue(int32_t{12})},
      {"numeric with a fraction", u"SELECT CAST(? AS NUMERIC(10, 2))", ScriptValue(1.25),
       ScriptValue(1.25)},
      {"date", u"SELECT CAST(? AS TIMESTAMP(0))", ScriptValue(At(2026, 12, 16, 13, 5, 9)),
       ScriptValue(At(2026, 12, 16, 13, 5, 9))},
      {"date before 1899-12-30", u"SELECT CAST(? AS TIMESTAMP(0))",
       ScriptValue(At(1800, 1, 1, 12, 34, 56)), ScriptValue(At(1800, 1, 1, 12, 34, 56))},
      {"date with a fraction of a second", u"SELECT CAST(? AS TIMESTAMP(0))",
       ScriptValue(DateTime{At(2026, 3, 4, 5, 6, 7).serial + 0.4 / 86400}),
       ScriptValue(At(2026, 3, 4, 5, 6, 7))},
      {"null", u"SELECT CAST(? AS INTEGER)", ScriptValue::Null(), ScriptValue::Null()},
      {"empty", u"SELECT CAST(? AS TEXT)", ScriptValue(), ScriptValue::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptValue value = Single(store, c.sql, {c.param});
    // The kind is checked apart from the value, and by name so that a mismatch reads as words. A
    // null has no value left to compare.
    ASSERT_EQ(KindName(value.kind()), KindName(c.expected.kind()));
    if (!value.is_null()) {
      EXPECT_TRUE(ScriptEquals(value, c.expected));
    }
  }
}

TEST_F(PostgresStoreTest, ColumnsKeepTheirNamesAndRowsTheirOrder) {
  SqlConnection& store = OpenWithTable();
  // The aliases are quoted because PostgreSQL folds unquoted names to lower case. The lookups
  // below use other capitals on purpose: Get finds a column regardless of case.
  const SqlRows rows = store.Execute(
      u"SELECT n AS \"Number\", 'x' || n AS \"Label\" FROM generate_series(1, 3) AS n ORDER BY n",
      {});
  EXPECT_EQ(rows.columns, (std::vector<std::u16string>{u"Number", u"Label"}));
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.Get(2, u"number").int32(), 3);
  EXPECT_EQ(rows.Get(2, u"LABEL").text(), u"x3");
  // A statement that returns no rows at all.
  EXPECT_TRUE(store.Execute(u"SELECT 1 WHERE FALSE", {}).rows.empty());
}

TEST_F(PostgresStoreTest, ARejectedStatementFailsWithTheServersMessage) {
  SqlConnection& store = OpenWithTable();
  struct Case {
    const char* name;
    std::u16string sql;
    std::vector<ScriptValue> params;
    // The five-character SQLSTATE that the server reports, matched instead of its wording.
    const char* state;
  };
  const Case cases[] = {
      {"missing table", u"SELECT * FROM NoSuchTable", {}, "42P01"},
      {"syntax", u"SELEKT 1", {}, "42601"},
      {"text for a whole number", u"SELECT CAST(? AS INTEGER)", {u"many"}, "22P02"},
      {"null for a required column",
       u"INSERT INTO Keyword (Keyword, KeywordCode, UpdateTime) "
       u"VALUES (?, ?, ?)",
       {ScriptValue::Null(), u"1", At(2026, 1, 1, 0, 0, 0)},
       "23502"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { store.Execute(c.sql, c.params); },
                ThrowsScriptError(kProviderError, HasSubstr(c.state)));
    // The connection goes on serving.
    EXPECT_TRUE(store.is_open());
    // PostgreSQL refuses further statements inside a failed transaction, so an answer here shows
    // that the rejected one left none open. The count of 0 shows that the refused INSERT left no
    // row.
    EXPECT_EQ(Single(store, u"SELECT COUNT(*) FROM Keyword").int32(), 0);
  }
}

TEST_F(PostgresStoreTest, AClosedConnectionRefusesStatements) {
  // A connection of the test's own rather than the fixture's, so TearDown has no schema to drop
  // through it.
  const auto connection = Connector(std::nullopt)->Open(PageString(password_), 25);
  ASSERT_TRUE(connection->is_open());
  connection->Close();
  EXPECT_FALSE(connection->is_open());
  connection->Close();  // harmless a second time
  // No keyword table was set up for this connection, so a statement that reached the server would
  // fail with a provider error. The expected number shows that the closed state is noticed first.
  EXPECT_THAT([&] { LookupKeyword(*connection, u"947181"); }, ThrowsScriptError(kConnectionClosed));
}

}  // namespace
}  // namespace vantiquery
