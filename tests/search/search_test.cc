// The search request flow over the embedded keyword store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/platform/linux_platform.h"
#include "src/platform/odbc_store.h"
#include "src/platform/sqlite_store.h"
#include "src/search/keyword_store.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// The time on the host's clock when a test begins, and so the UpdateTime of rows added before a
// test moves the clock.
constexpr CivilTime kStart{2026, 12, 1, 10, 0, 0};
// Tells the visitor that the database connection failed and that the database settings in
// Setup.asp should be checked.
constexpr std::u16string_view kFailureMessage =
    u"数据库连接出错，请检查Setup.asp文件中的数据库参数设置。";

// The hidden frames a harvest writes, one per engine, with ids from 1 to count; a count of 0 gives
// an empty text. The keyword must already be encoded for an address, as a+b for "a b".
std::u16string Frames(int count, std::u16string_view encoded_keyword) {
  std::u16string frames;
  for (int i = 1; i <= count; ++i) {
    frames +=
        u"<iframe name=\"download\" frameborder=\"0\" width=\"0\" height=\"0\" "
        u"scrolling=\"no\" src=\"download.asp?id=" +
        DecimalText(i) + u"&keyword=" + std::u16string(encoded_keyword) + u"\"></iframe>";
  }
  return frames;
}

// Where the keyword table lives: the embedded SQLite file, or a PostgreSQL server reached
// through ODBC (when scripts/postgres-test-server.sh has started one; skipped otherwise).
class StoreBackend {
 public:
  // Virtual because the fixture holds the backend by this base class, and the PostgreSQL one has
  // to drop its role and schema when it goes.
  virtual ~StoreBackend() = default;
  virtual std::shared_ptr<SqlConnector> Connector() = 0;
  // SQLConn's four arguments.
  virtual std::vector<ScriptValue> ConnectArguments() = 0;
  // Empties the keyword table.
  virtual void Reset() = 0;
  // The connection string tests use to read the table directly.
  virtual std::u16string ReadString() = 0;
};

// Keeps the table in a database file under the test's own site folder, so it vanishes with that
// folder and needs no cleaning up here.
class SqliteBackend : public StoreBackend {
 public:
  explicit SqliteBackend(std::string data_folder) : data_folder_(std::move(data_folder)) {}
  std::shared_ptr<SqlConnector> Connector() override {
    // The connector is handed the schema, so no test has to create the table; the PostgreSQL
    // backend runs the same kind of statements itself.
    return MakeSqliteConnector(
        SqliteSettings{data_folder_, KeywordTableSchema(SqlDialect::kSqlite)});
  }
  // The last argument names the database and has to agree with ReadString, or the tests would read
  // another table than the one SQLConn opened.
  std::vector<ScriptValue> ConnectArguments() override {
    return {ScriptValue(u"localhost"), ScriptValue(u"site"), ScriptValue(u""),
            ScriptValue(u"Keywords")};
  }
  // Removes the rows but keeps the table, over a connection that lasts for this statement only.
  void Reset() override { Connector()->Open(ReadString(), 5)->Execute(u"DELETE FROM Keyword", {}); }
  std::u16string ReadString() override { return u"Database=Keywords"; }

 private:
  std::string data_folder_;
};

// Each test logs in as a role of its own, whose schema (first on its search path) holds
// its keyword table, so that tests running side by side do not meet.
class PostgresBackend : public StoreBackend {
 public:
  PostgresBackend(std::u16string port, std::string password)
      : port_(std::move(port)), password_(std::move(password)) {
    // Seeded from the system, so that test processes started together draw different numbers and
    // with them different role names.
    std::mt19937 random(std::random_device{}());
    role_ = u"vq_search_" + DecimalText(random() % 1000000000);
    auto admin = Admin();
    // The role gets the password of the administrator because the connector carries a single
    // password, which has to serve both logins.
    admin->Execute(u"CREATE ROLE " + role_ + u" LOGIN PASSWORD '" + Utf8ToUtf16(password_) + u"'",
                   {});
    // Makes the administrator a member of the new role. PostgreSQL asks for that, unless the login
    // is a superuser, before it lets one role create or drop a schema owned by another.
    admin->Execute(u"GRANT " + role_ + u" TO vantiquery", {});
    // Without a name of its own the schema takes the role's, which is what the default search path
    // looks for first.
    admin->Execute(u"CREATE SCHEMA AUTHORIZATION " + role_, {});
    // Logged in as the new role, so that the table lands in its schema and belongs to it.
    auto own = Connector()->Open(ReadString(), 25);
    for (const std::u16string& statement : KeywordTableSchema(SqlDialect::kPostgres)) {
      own->Execute(statement, {});
    }
  }
  // The schema goes first: PostgreSQL refuses to drop a role that still owns anything.
  ~PostgresBackend() override {
    auto admin = Admin();
    admin->Execute(u"DROP SCHEMA " + role_ + u" CASCADE", {});
    admin->Execute(u"DROP ROLE " + role_, {});
  }
  std::shared_ptr<SqlConnector> Connector() override {
    return MakeOdbcConnector({"PostgreSQL Unicode", SqlDialect::kPostgres, password_, "",
                              "127.0.0.1," + Utf16ToUtf8(port_)});
  }
  std::vector<ScriptValue> ConnectArguments() override {
    // The page passes no password: the site's secret is used.
    return {ScriptValue(u"127.0.0.1," + port_), ScriptValue(role_), ScriptValue(u""),
            ScriptValue(u"vantiquery_test")};
  }
  void Reset() override {
    Connector()->Open(ReadString(), 25)->Execute(u"DELETE FROM Keyword", {});
  }
  // Names the test's role, so that a plain Keyword in a statement means the table in that role's
  // schema.
  std::u16string ReadString() override {
    return u"Server=127.0.0.1," + port_ + u";User ID=" + role_ + u";Database=vantiquery_test;";
  }

 private:
  // A new connection as the administrator, used only to set up and remove the test's role.
  std::unique_ptr<SqlConnection> Admin() {
    return Connector()->Open(
        u"Server=127.0.0.1," + port_ + u";User ID=vantiquery;Database=vantiquery_test;", 25);
  }

  std::u16string port_;
  std::string password_;
  std::u16string role_;
};

// Runs every TEST_P below once per store; the parameter is the store's name. The backend is chosen
// in SetUp, and each test works on its own site folder, clock and table.
class SearchTest : public ::testing::TestWithParam<std::string> {
 protected:
  SearchTest() : host_(site_.path(), kStart) {}

  void SetUp() override {
    std::filesystem::create_directories(site_ / "index");
    RegisterLinuxHostServices(host_.registry(), PlatformConfig{site_ / "system", {}});
    if (GetParam() == "sqlite") {
      backend_ = std::make_unique<SqliteBackend>(site_ / "data");
    } else {
      const char* port = std::getenv("VANTIQUERY_TEST_PG_PORT");
      const char* password_file = std::getenv("VANTIQUERY_TEST_PG_PASSWORD_FILE");
      // Both variables are needed. The skip leaves SetUp at once and keeps the test body from
      // running, so no test meets the backend_ that is still null here.
      if (port == nullptr || *port == '\0' || password_file == nullptr) {
        GTEST_SKIP() << "no PostgreSQL server: eval \"$(scripts/postgres-test-server.sh start)\"";
      }
      std::ifstream file(password_file);
      std::string password;
      // The password is the first line of the file, without its line break.
      std::getline(file, password);
      backend_ = std::make_unique<PostgresBackend>(Utf8ToUtf16(port), password);
    }
    host_.SetSqlConnector(backend_->Connector());
  }

  // One search request: a new page, SQLConn, Search.
  std::u16string Search(std::u16string_view keyword, ScriptValue anew = ScriptValue(0),
                        int engines = 3, double update_day = 7) {
    host_.NewPage();
    auto search = host_.Create(u"Vantiquery.Search");
    Connect(*search);
    TestHost::Call(*search, u"Search",
                   {ScriptValue(keyword), anew, ScriptValue(engines), ScriptValue(u"index"),
                    ScriptValue(update_day)});
    search->OnEndPage();
    return host_.response().text();
  }

  void Connect(Component& search) {
    TestHost::Call(search, u"SQLConn", backend_->ConnectArguments());
    // A store that fails to open ends the response instead of throwing, so this is where it would
    // be noticed. The assertion leaves only this method; the caller goes on.
    ASSERT_FALSE(host_.response().ended()) << "the keyword store did not open";
  }

  // The rows of the keyword table, read directly.
  SqlRows Rows() {
    return backend_->Connector()
        ->Open(backend_->ReadString(), 25)
        ->Execute(u"SELECT ID, Keyword, KeywordCode, UpdateTime, Hot FROM Keyword ORDER BY ID", {});
  }

  // The file is named by the encoded keyword, which is where Search looks for it.
  void WriteIndexFile(std::u16string_view keyword, std::string bytes) {
    site_.WriteBytes("index/" + Utf16ToUtf8(KeywordEncode(keyword)) + ".xml", bytes);
  }

  // An index file of `items` items padded to at least `bytes` bytes.
  static std::string IndexFileBytes(int items, size_t bytes) {
    std::u16string line;
    for (int i = 0; i < items; ++i) {
      line += u"<item><source></source><url>u" + DecimalText(i) +
              u"</url><title>t</title><content>c</content></item> ";
    }
    // Takes off the two bytes of the byte-order mark and counts in units of two bytes: 1000 bytes
    // leave 499 units, and 499 * 2 + 2 is 1000 again. An odd size comes out one byte short.
    const size_t text_units = (bytes - 2) / 2;
    const size_t frame = ListFileText(u"").size();
    // The comparison comes first because the sizes are unsigned: with items already longer than
    // asked for, the subtraction would wrap to a huge count. Such a file is left longer.
    if (frame + line.size() < text_units) line.append(text_units - frame - line.size(), u' ');
    const std::u16string text = ListFileText(line);
    std::string out = "\xFF\xFE";
    for (const char16_t unit : text) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
  }

  // Declared before host_, whose construction needs the path, and so also removed after it.
  TestFolder site_;
  TestHost host_;
  std::unique_ptr<StoreBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Stores, SearchTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& store) {
                           // Puts the store's name at the end of each test's name in place of a
                           // number.
                           return store.param;
                         });

TEST_P(SearchTest, FirstSearchAddsARowAndWritesOneFramePerEngine) {
  EXPECT_EQ(Search(u"a b", ScriptValue(0), 3), Frames(3, u"a+b"));
  const SqlRows rows = Rows();
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.Get(0, u"Keyword").text(), u"a b");
  EXPECT_EQ(rows.Get(0, u"KeywordCode").text(), KeywordEncode(u"a b"));
  EXPECT_EQ(rows.Get(0, u"Hot").int32(), 1);
  EXPECT_EQ(rows.Get(0, u"UpdateTime").ToText(), u"2026/12/1 10:00:00");

  // The address carries the keyword in GBK, two bytes for each of these characters, while the
  // stored code is made from UTF-16 units.
  EXPECT_EQ(Search(u"五个", ScriptValue(0), 5), Frames(5, u"%CE%E5%B8%F6"));
  EXPECT_EQ(Search(u"none", ScriptValue(0), 0), u"");  // no frame, the row still added
  EXPECT_EQ(Rows().rows.size(), 3u);
}

TEST_P(SearchTest, FreshRowIsServedFromTheIndexFileAndCounted) {
  Search(u"a b");
  WriteIndexFile(u"a b", IndexFileBytes(2, 1200));
  host_.clock().Set({2026, 12, 7, 10, 0, 0});  // 6 days later: fresh
  // The address has four hexadecimal digits for each unit of the keyword (0061, 0020, 0062), and
  // tn is the number of items in the file.
  EXPECT_EQ(Search(u"a b"),
            u"<Script>location.replace('search.html?keyword=006100200062&tn=2');</Script>");
  EXPECT_FALSE(host_.response().ended());
  EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 2);
}

// A row is stale only when its age is greater than the limit: seven days and one second is too old
// for 7, and an age of zero is still fresh for 0.
TEST_P(SearchTest, FreshnessCountsFractionsOfDaysAndEqualIsFresh) {
  const struct {
    CivilTime now;
    double update_day;
    bool fresh;
  } cases[] = {
      {{2026, 12, 8, 10, 0, 0}, 7, true},                                         // exactly 7 days
      {{2026, 12, 8, 10, 0, 1}, 7, false},                                        // a second more
      {{2026, 12, 9, 10, 0, 0}, 7, false},                                        // 8 days
      {{2026, 12, 1, 22, 0, 0}, 0.5, true},                                       // half a day
      {{2026, 12, 1, 22, 0, 1}, 0.5, false}, {{2026, 12, 1, 10, 0, 0}, 0, true},  // the same second
      {{2026, 12, 1, 10, 0, 1}, 0, false},
  };
  for (const auto& c : cases) {
    // A number that tells the cases apart in a failure: the 8th at 10:00:01 gives 836001.
    SCOPED_TRACE(c.now.day * 100000 + c.now.hour * 3600 + c.now.second);
    // Clock and table go back together, so that every case starts with a row added at kStart with
    // a count of 1.
    host_.clock().Set(kStart);
    backend_->Reset();
    Search(u"k");
    WriteIndexFile(u"k", IndexFileBytes(1, 1100));
    host_.clock().Set(c.now);
    const std::u16string page = Search(u"k", ScriptValue(0), 2, c.update_day);
    if (c.fresh) {
      EXPECT_EQ(page, u"<Script>location.replace('search.html?keyword=006B&tn=1');</Script>");
      EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 2);
    } else {
      // A stale row is harvested although its index file is there and large enough. Its count
      // starts again at 1 and its time becomes that of this search.
      EXPECT_EQ(page, Frames(2, u"k"));
      EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 1);
      EXPECT_EQ(
          Compare(Rows().Get(0, u"UpdateTime"), ScriptValue(DateTime{SerialFromCivil(c.now)})), 0);
    }
  }
}

TEST_P(SearchTest, SmallOrMissingIndexFileSendsTheBrowserBack) {
  // The browser is sent to the search page with anew=1, which asks for a new harvest.
  const std::u16string send_back =
      u"<Script>location.replace('search.asp?keyword=a+b&anew=1');</Script>";
  Search(u"a b");
  const std::string path = site_ / ("index/" + Utf16ToUtf8(KeywordEncode(u"a b")) + ".xml");

  EXPECT_EQ(Search(u"a b"), send_back);  // missing
  EXPECT_TRUE(host_.response().ended());
  EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 2);  // counted all the same

  // One byte below the limit. The content is no list file, yet no error comes: the size is judged
  // before the file is read.
  WriteIndexFile(u"a b", std::string(999, 'x'));
  EXPECT_EQ(Search(u"a b"), send_back);
  EXPECT_FALSE(std::filesystem::exists(path));  // the small file is gone

  // Exactly 1000 bytes is enough, even with no items in the file.
  WriteIndexFile(u"a b", IndexFileBytes(0, 1000));
  ASSERT_EQ(std::filesystem::file_size(path), 1000u);
  EXPECT_EQ(Search(u"a b"),
            u"<Script>location.replace('search.html?keyword=006100200062&tn=0');</Script>");
  // One for the first search and one for each of the three later ones, including those that sent
  // the browser back.
  EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 4);
}

TEST_P(SearchTest, HotCountsCacheHitsUntilTheNextHarvest) {
  Search(u"hot");
  WriteIndexFile(u"hot", IndexFileBytes(3, 1500));
  for (int i = 0; i < 5; ++i) Search(u"hot");
  // The first search counts as 1, and the five served from the file add one each.
  EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 6);
  // More than 18 days after the row was written, against a limit of seven.
  host_.clock().Set({2026, 12, 20, 0, 0, 0});  // stale: harvested anew
  EXPECT_EQ(Search(u"hot"), Frames(3, u"hot"));
  EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 1);
}

TEST_P(SearchTest, AnewHarvestsAgainAndMustBeANumber) {
  Search(u"x");
  WriteIndexFile(u"x", IndexFileBytes(1, 1100));
  host_.clock().Set({2026, 12, 1, 11, 0, 0});
  // The row is an hour old and its file is good, so only anew can cause this harvest.
  EXPECT_EQ(Search(u"x", ScriptValue(1)), Frames(3, u"x"));
  EXPECT_EQ(Rows().Get(0, u"UpdateTime").ToText(), u"2026/12/1 11:00:00");
  // An Empty value counts as zero and the page comes from the file, whereas text that is not a
  // number is a type mismatch.
  EXPECT_EQ(Search(u"x", ScriptValue()),
            u"<Script>location.replace('search.html?keyword=0078&tn=1');</Script>");
  EXPECT_THAT([&] { Search(u"x", ScriptValue(u"yes")); }, ThrowsScriptError(kTypeMismatch));
}

TEST_P(SearchTest, FiftyCharacterCodesAreNotStored) {
  std::u16string keyword;
  for (char16_t unit = 0x4E00; unit < 0x4E00 + 3000; ++unit) keyword.push_back(unit);
  // At four digits per character the code would have 12000; the encoding gives 50 instead. The
  // assertion makes sure the keyword really reaches the case under test.
  ASSERT_EQ(KeywordEncode(keyword).size(), 50u);
  Search(keyword, ScriptValue(0), 1);
  EXPECT_TRUE(Rows().rows.empty());
}

TEST_P(SearchTest, KeywordsMadeOfSqlAreStoredAsText) {
  const std::u16string keyword = u"'; DROP TABLE Keyword; --";
  Search(keyword);
  // Reading the rows also shows that the table is still there.
  const SqlRows rows = Rows();
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.Get(0, u"Keyword").text(), keyword);
}

TEST_P(SearchTest, FailedConnectionWritesTheMessageAndEndsThePage) {
  auto search = host_.Create(u"Vantiquery.Search");
  TestHost::Call(
      *search, u"SQLConn",
      {ScriptValue(u"s"), ScriptValue(u"u"), ScriptValue(u"secret"), ScriptValue(u"../outside")});
  host_.page().scripting_context()->response()->Write(u"after");
  // The exact comparison shows two things: nothing is written after the response has ended, and
  // none of the connection arguments appears on the page.
  EXPECT_EQ(host_.response().text(), kFailureMessage);
  EXPECT_TRUE(host_.response().ended());
  EXPECT_THROW(TestHost::Call(*search, u"Search",
                              {ScriptValue(u"k"), ScriptValue(0), ScriptValue(1),
                               ScriptValue(u"index"), ScriptValue(7)}),
               ScriptError);
  EXPECT_NO_THROW(search->OnEndPage());
}

// The page is needed only for the failure message: an object without one opens the store.
TEST_P(SearchTest, SQLConnOpensTheStoreWithoutAPage) {
  auto search = host_.Create(u"Vantiquery.Search", /*attach=*/false);
  TestHost::Call(*search, u"SQLConn", backend_->ConnectArguments());
  TestHost::Call(*search, u"KeywordAdd", {ScriptValue(u"detached"), ScriptValue(u"1234")});
  ASSERT_EQ(Rows().rows.size(), 1u);
  EXPECT_EQ(Rows().Get(0, u"Keyword").text(), u"detached");
  // A failure still has to be told to a page, which this object does not have.
  auto unattached = host_.Create(u"Vantiquery.Search", /*attach=*/false);
  // The store fails as it does with a page, but with nowhere to write the message the caller gets
  // an error instead.
  EXPECT_THAT(
      [&] {
        TestHost::Call(
            *unattached, u"SQLConn",
            {ScriptValue(u"s"), ScriptValue(u"u"), ScriptValue(u"p"), ScriptValue(u"../outside")});
      },
      ThrowsScriptError(kObjectRequired));
}

TEST_P(SearchTest, SearchNeedsAnOpenConnectionAndDropsItAfterwards) {
  auto search = host_.Create(u"Vantiquery.Search");
  // The same arguments serve all three calls, so only the state of the connection can make the
  // difference.
  const std::vector<ScriptValue> args = {ScriptValue(u"k"), ScriptValue(0), ScriptValue(1),
                                         ScriptValue(u"index"), ScriptValue(7)};
  EXPECT_THAT([&] { TestHost::Call(*search, u"Search", args); },
              ThrowsScriptError(kConnectionClosed));
  EXPECT_EQ(host_.response().text(), u"");
  Connect(*search);
  TestHost::Call(*search, u"Search", args);
  EXPECT_THROW(TestHost::Call(*search, u"Search", args), ScriptError);  // connection dropped
  // The end of the page may be announced again after the connection is gone.
  EXPECT_NO_THROW(search->OnEndPage());
  EXPECT_NO_THROW(search->OnEndPage());
}

TEST_P(SearchTest, StatementMethods) {
  auto search = host_.Create(u"Vantiquery.Search");
  Connect(*search);
  TestHost::Call(*search, u"KeywordAdd", {ScriptValue(u"k"), ScriptValue(u"")});
  TestHost::Call(*search, u"KeywordAdd", {ScriptValue(u"k"), ScriptValue()});
  // A keyword without a code is passed over, so the row added next is the first of a new table and
  // has ID 1, which the calls below rely on.
  EXPECT_TRUE(Rows().rows.empty());
  TestHost::Call(*search, u"KeywordAdd", {ScriptValue(u"k"), ScriptValue(u"6131")});
  // The row number may be text as long as it reads as a number; "one", further down, does not.
  TestHost::Call(*search, u"KeywordHot", {ScriptValue(u"1")});
  TestHost::Call(*search, u"KeywordHot", {ScriptValue(999)});  // no such row: nothing
  EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 2);
  host_.clock().Set({2026, 12, 2, 0, 0, 0});
  TestHost::Call(*search, u"KeywordUpdate", {ScriptValue(1)});
  EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 1);
  // At midnight the text form of the time is the date alone.
  EXPECT_EQ(Rows().Get(0, u"UpdateTime").ToText(), u"2026/12/2");
  EXPECT_THROW(TestHost::Call(*search, u"KeywordHot", {ScriptValue(u"one")}), ScriptError);
}

}  // namespace
}  // namespace vantiquery

namespace vantiquery {
namespace {

// Continues the same unnamed namespace, so this is the SearchTest from above, and these tests too
// run once per store.
TEST_P(SearchTest, BrokenCacheFilesAndRowsFailTheCall) {
  Search(u"k");
  const std::string index = site_ / ("index/" + Utf16ToUtf8(KeywordEncode(u"k")) + ".xml");

  // A large file that is not a list file: the call fails after the hit is counted.
  site_.WriteBytes("index/" + Utf16ToUtf8(KeywordEncode(u"k")) + ".xml", std::string(1200, 'x'));
  EXPECT_THROW(Search(u"k"), ScriptError);
  EXPECT_EQ(Rows().Get(0, u"Hot").int32(), 2);
  EXPECT_EQ(host_.response().text(), u"");

  // A small file that cannot be deleted: the call fails before sending the browser back.
  site_.WriteBytes("index/" + Utf16ToUtf8(KeywordEncode(u"k")) + ".xml", "small");
  // Takes away all write permission. Linux itself would still let a read-only file be removed from
  // a writable folder, so the refusal expected here has to come from a check of the file.
  std::filesystem::permissions(index, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  EXPECT_THAT([&] { Search(u"k"); }, ThrowsScriptError(kPermissionDenied));
  EXPECT_EQ(host_.response().text(), u"");
  EXPECT_TRUE(std::filesystem::exists(index));
}

TEST_P(SearchTest, ErrorsNameTheMethod) {
  Search(u"k");
  // The error names the object and the method that was called and quotes the value it could not
  // convert.
  EXPECT_THAT(
      [&] { Search(u"k", ScriptValue(u"yes")); },
      ThrowsScriptError(kTypeMismatch, HasSubstr("'yes'")).Where("Vantiquery.Search.Search"));
  auto search = host_.Create(u"Vantiquery.Search");
  // 1e12 is beyond the range of a 32-bit integer.
  EXPECT_THROW(TestHost::Call(*search, u"DownloadPage", {ScriptValue(u"k"), ScriptValue(1e12)}),
               ScriptError);
}

// Only the store's own failures become the page's message: a fault of the program (here a
// store that throws something else) is not taken for a closed database.
TEST(SearchForeignFailureTest, SQLConnLetsOtherFailuresThrough) {
  // Fails on opening with an exception that is not one of the store's own.
  class BrokenConnector : public SqlConnector {
   public:
    std::unique_ptr<SqlConnection> Open(std::u16string_view, int) override {
      throw std::logic_error("broken store");
    }
    SqlDialect dialect() const override { return SqlDialect::kSqlite; }
  };
  // A plain test with its own host: it needs no database and therefore runs once, not once per
  // store.
  TestHost host;
  host.SetSqlConnector(std::make_shared<BrokenConnector>());
  auto search = host.Create(u"Vantiquery.Search");
  EXPECT_THROW(
      TestHost::Call(*search, u"SQLConn",
                     {ScriptValue(u"s"), ScriptValue(u"u"), ScriptValue(u"p"), ScriptValue(u"d")}),
      std::logic_error);
  // Unlike a failed connection, this leaves the page untouched and open.
  EXPECT_EQ(host.response().text(), u"");
  EXPECT_FALSE(host.response().ended());
}

}  // namespace
}  // namespace vantiquery
