/*
 * Runs the SQLite connector against real files in a temporary folder, and checks how connection
 * strings are parsed. A connector is built from a data folder, a schema and, for some tests, a
 * list of write statements to group; Open turns a connection string into a connection on one file,
 * and SQL or the keyword helpers then run through it. Several tests depend on state that outlives
 * a connection: a handle given back on Close may serve a later Open of the same name, so they
 * leave marks such as TEMP tables to tell an old handle from a new one. The grouping tests hold
 * SQLite's write lock from a second connector, so that writes from several threads pile up before
 * any can commit.
 */
#include "src/platform/sqlite_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/sql_services.h"
#include "src/frame/text.h"
#include "src/search/keyword_store.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Has to stay well above the 300 ms for which WriteTogether holds the write lock, or the waiting
// writes would time out instead of being applied.
constexpr int kTimeoutSeconds = 5;

// Leaves the list of grouped statements at its default. Tests about shared commits need
// GroupingKeywordConnector, and use this one for the connection that holds the lock.
std::shared_ptr<SqlConnector> KeywordConnector(const std::string& data_folder) {
  return MakeSqliteConnector(SqliteSettings{data_folder, KeywordTableSchema(SqlDialect::kSqlite)});
}

// The site's connector: the keyword table's writes grouped.
std::shared_ptr<SqlConnector> GroupingKeywordConnector(const std::string& data_folder) {
  return MakeSqliteConnector(SqliteSettings{data_folder, KeywordTableSchema(SqlDialect::kSqlite),
                                            KeywordWriteStatements(SqlDialect::kSqlite)});
}

// The single value of a one-row, one-column result.
ScriptValue Single(SqlConnection& connection, std::u16string_view sql,
                   std::span<const ScriptValue> params = {}) {
  const SqlRows rows = connection.Execute(sql, params);
  EXPECT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.columns.size(), 1u);
  // EXPECT_EQ records a failure and carries on, so this guard is what keeps the indexing below in
  // bounds when the result has another shape.
  if (rows.rows.size() != 1 || rows.rows[0].size() != 1) return ScriptValue();
  return rows.rows[0][0];
}

// Gives -1 when the count has an unexpected kind. No real count is negative, so the caller's
// comparison fails too.
int32_t KeywordCount(SqlConnection& connection) {
  const ScriptValue count = Single(connection, u"SELECT COUNT(*) FROM Keyword");
  EXPECT_EQ(count.kind(), ValueKind::kInt32);
  return count.kind() == ValueKind::kInt32 ? count.int32() : -1;
}

TEST(SqliteStoreTest, MakesTheDataFolderAndTheKeywordTableOnFirstOpen) {
  const TestFolder folder;
  const std::string data_folder = folder / "site/data";
  const auto connector = KeywordConnector(data_folder);
  EXPECT_EQ(connector->dialect(), SqlDialect::kSqlite);
  // Building the connector must leave the disk alone. If the folder were already there, the checks
  // after Open would say nothing about what Open makes.
  ASSERT_FALSE(std::filesystem::exists(data_folder));

  // The provider in the string does not choose the engine: the connection is SQLite all the same,
  // and the Database value gives the file name, so Keywords becomes Keywords.db.
  const auto connection =
      connector->Open(u"Provider=SQLOLEDB.1;Database=Keywords", kTimeoutSeconds);

  EXPECT_TRUE(connection->is_open());
  EXPECT_EQ(connection->dialect(), SqlDialect::kSqlite);
  EXPECT_TRUE(std::filesystem::is_regular_file(data_folder + "/Keywords.db"));
  EXPECT_EQ(KeywordCount(*connection), 0);
  AddKeyword(*connection, u"中文", u"zw", DateTime{SerialFromCivil({2026, 1, 2, 3, 4, 5})});
  EXPECT_EQ(KeywordCount(*connection), 1);
}

TEST(SqliteStoreTest, KeepsAnExtensionTheNameHas) {
  const TestFolder folder;
  const auto connector = KeywordConnector(folder.path());

  // Opening is enough to create the file, and it stays after Close, so no statement has to run
  // before the checks below.
  connector->Open(u"Database=keywords.sqlite", kTimeoutSeconds)->Close();
  connector->Open(u"Database=Plain", kTimeoutSeconds)->Close();

  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "keywords.sqlite"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Plain.db"));
  // Catches a rule that adds .db to every name, which the two checks above would miss if both
  // files were made.
  EXPECT_FALSE(std::filesystem::exists(folder / "keywords.sqlite.db"));
}

TEST(SqliteStoreTest, RefusesANameThatIsNotAPlainFileName) {
  const TestFolder folder;
  const auto connector = KeywordConnector(folder / "data");
  // Covers parent steps, separators of both kinds, the dot names, a drive prefix and an absolute
  // path. Each could lead out of the data folder or name something other than a file in it.
  const std::u16string names[] = {u"../x", u"a/b", u"a\\b", u"", u"..", u".", u"C:x", u"/etc/x"};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_THAT(
        [&] {
          // The name goes last and none of them holds a semicolon, so it is read whole as the
          // Database value. The password is there so that a message quoting the connection string
          // fails the test.
          connector->Open(u"Server=db;User ID=sa;Password=Pa55-word;Database=" + name,
                          kTimeoutSeconds);
        },
        ThrowsScriptError(kProviderError).What(Not(HasSubstr("Pa55-word"))));
    // Nothing was made beside the data folder.
    for (const std::string& made : folder.Names()) EXPECT_EQ(made, "data");
  }
}

TEST(SqliteStoreTest, AFolderThatCannotBeMadeIsAnErrorWithoutThePassword) {
  const TestFolder folder;
  // A plain file in the folder's place makes creation fail whatever rights the test runs with,
  // which a permission bit would not do for a privileged user.
  folder.WriteBytes("data", "a file where the data folder should be");
  const auto connector = KeywordConnector(folder / "data");

  // The message has to name the folder, so that the cause can be found, and still leave out the
  // password from the same string.
  EXPECT_THAT([&] { connector->Open(u"Password=Pa55-word;Database=Keywords", kTimeoutSeconds); },
              ThrowsScriptError(kProviderError, HasSubstr(folder / "data"))
                  .What(Not(HasSubstr("Pa55-word"))));
}

TEST(SqliteStoreTest, ValuesComeBackByKind) {
  const TestFolder folder;
  // The pointer to the connector is dropped at the end of this statement, so the connection has to
  // work without its caller keeping the connector. Many tests below rely on this.
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  // Plain has no declared type, so SQLite converts nothing on the way in and each value keeps the
  // storage class it was bound with. In a TEXT column, 2.5 would come back as text.
  connection->Execute(u"CREATE TABLE Kinds (Label TEXT, Plain)", {});
  // Kinds are not all kept on a round trip: an int16 -7 returns as an int32, true returns as the
  // int32 -1, and an empty value returns as null. The text with a NUL is built with an explicit
  // length of 3, since a bare pointer would end at the NUL.
  const struct {
    const char* label;
    // The lowest int32 is written as -2147483647 - 1 because the literal 2147483648 is already too
    // large for an int before the minus sign applies.
    ScriptValue stored;
    ValueKind kind;  // of the value read back
    ScriptValue expected;
  } cases[] = {
      {"ascii text", ScriptValue(u"keyword"), ValueKind::kText, ScriptValue(u"keyword")},
      {"chinese text", ScriptValue(u"中文搜索"), ValueKind::kText, ScriptValue(u"中文搜索")},
      {"beyond the BMP", ScriptValue(u"a\U0001F600\U00020000b"), ValueKind::kText,
       ScriptValue(u"a\U0001F600\U00020000b")},
      {"empty text", ScriptValue(u""), ValueKind::kText, ScriptValue(u"")},
      {"text with a NUL", ScriptValue(std::u16string(u"a\0b", 3)), ValueKind::kText,
       ScriptValue(std::u16string(u"a\0b", 3))},
      {"int32 low", ScriptValue(int32_t{-2147483647 - 1}), ValueKind::kInt32,
       ScriptValue(int32_t{-2147483647 - 1})},
      {"int32 high", ScriptValue(int32_t{2147483647}), ValueKind::kInt32,
       ScriptValue(int32_t{2147483647})},
      {"int16", ScriptValue(int16_t{-7}), ValueKind::kInt32, ScriptValue(int32_t{-7})},
      {"true", ScriptValue(true), ValueKind::kInt32, ScriptValue(int32_t{-1})},
      {"double", ScriptValue(2.5), ValueKind::kDouble, ScriptValue(2.5)},
      {"large double", ScriptValue(1e300), ValueKind::kDouble, ScriptValue(1e300)},
      {"null", ScriptValue::Null(), ValueKind::kNull, ScriptValue::Null()},
      {"empty", ScriptValue(), ValueKind::kNull, ScriptValue::Null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // All the cases share one table and the label is the lookup key, so labels must be unique; a
    // repeated one would give Single two rows.
    const ScriptValue insert[] = {ScriptValue(Utf8ToUtf16(c.label)), c.stored};
    connection->Execute(u"INSERT INTO Kinds (Label, Plain) VALUES (?, ?)", insert);
    const ScriptValue select[] = {insert[0]};

    const ScriptValue back =
        Single(*connection, u"SELECT Plain FROM Kinds WHERE Label = ?", select);

    // An assertion that stops the test, because the accessors below are chosen by the expected
    // kind. Null has no branch: its kind is all there is to compare.
    ASSERT_EQ(back.kind(), c.kind);
    if (c.kind == ValueKind::kText) {
      EXPECT_EQ(back.text(), c.expected.text());
    } else if (c.kind == ValueKind::kInt32) {
      EXPECT_EQ(back.int32(), c.expected.int32());
    } else if (c.kind == ValueKind::kDouble) {
      EXPECT_EQ(back.real(), c.expected.real());
    }
  }
}

TEST(SqliteStoreTest, WholeNumbersBeyond32BitsComeBackAsDoubles) {
  const TestFolder folder;
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  // The pairs sit on either side of the int32 limits: 2147483647 stays an int32 while 2147483648
  // becomes a double, and likewise below zero. The last value is 2 to the power 53, up to which a
  // double holds every whole number exactly.
  const struct {
    std::u16string literal;
    ValueKind kind;
    double value;
  } cases[] = {
      {u"2147483647", ValueKind::kInt32, 2147483647.0},
      {u"2147483648", ValueKind::kDouble, 2147483648.0},
      {u"-2147483648", ValueKind::kInt32, -2147483648.0},
      {u"-2147483649", ValueKind::kDouble, -2147483649.0},
      {u"9007199254740992", ValueKind::kDouble, 9007199254740992.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.literal));

    const ScriptValue back = Single(*connection, u"SELECT " + c.literal);

    ASSERT_EQ(back.kind(), c.kind);
    EXPECT_EQ(back.ToDouble(), c.value);
  }
}

TEST(SqliteStoreTest, DatesComeBackAsDatesToTheSecond) {
  const TestFolder folder;
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  // Stamp and Plain receive the same value. Their declared types alone differ, so one shows the
  // conversion on reading and the other shows the text that was stored.
  connection->Execute(u"CREATE TABLE Stamps (Label TEXT, Stamp DATETIME, Plain TEXT)", {});
  // A serial counts days, so one second is 1/86400 of a unit.
  const double second = 1.0 / 86400;
  // Adding 0.3 of a second to 13:05:09 still has to read back as 13:05:09. The midnight case falls
  // on a leap day, and its stored text must still carry the time, as 2000-02-29 00:00:00.
  const struct {
    const char* label;
    double stored;    // the serial written
    CivilTime civil;  // the time read back
  } cases[] = {
      {"a whole second", SerialFromCivil({2026, 12, 16, 13, 5, 9}), {2026, 12, 16, 13, 5, 9}},
      {"a fraction below half",
       SerialFromCivil({2026, 12, 16, 13, 5, 9}) + 0.3 * second,
       {2026, 12, 16, 13, 5, 9}},
      {"midnight", SerialFromCivil({2000, 2, 29, 0, 0, 0}), {2000, 2, 29, 0, 0, 0}},
      {"before 1899-12-30", SerialFromCivil({1850, 7, 1, 18, 30, 0}), {1850, 7, 1, 18, 30, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ScriptValue label(Utf8ToUtf16(c.label));
    const ScriptValue insert[] = {label, ScriptValue(DateTime{c.stored}),
                                  ScriptValue(DateTime{c.stored})};
    connection->Execute(u"INSERT INTO Stamps (Label, Stamp, Plain) VALUES (?, ?, ?)", insert);
    const ScriptValue select[] = {label};

    const ScriptValue back =
        Single(*connection, u"SELECT Stamp FROM Stamps WHERE Label = ?", select);
    const ScriptValue plain =
        Single(*connection, u"SELECT Plain FROM Stamps WHERE Label = ?", select);

    ASSERT_EQ(back.kind(), ValueKind::kDate);
    // Exact comparison of doubles works here because any fraction of a second is gone after the
    // round trip, and both sides stand for the same whole second.
    EXPECT_EQ(back.date().serial, SerialFromCivil(c.civil));
    // A column not declared DATETIME keeps the stored text.
    ASSERT_EQ(plain.kind(), ValueKind::kText);
    // The text takes 19 characters and a terminator, as in 2026-12-16 13:05:09, so 32 leaves room.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.civil.year, c.civil.month,
                  c.civil.day, c.civil.hour, c.civil.minute, c.civil.second);
    EXPECT_EQ(Utf16ToUtf8(plain.text()), text);
  }
}

TEST(SqliteStoreTest, ColumnsDeclaredWithADateTypeGiveDates) {
  const TestFolder folder;
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  // The match on the declared type ignores case and accepts a length suffix, as in TIMESTAMP(0).
  // The text types hold the very same characters and stay text, so the declaration decides and not
  // the look of the value.
  const struct {
    std::u16string declared;
    ValueKind kind;
  } cases[] = {
      {u"DATETIME", ValueKind::kDate},     {u"datetime", ValueKind::kDate},
      {u"Date", ValueKind::kDate},         {u"TIMESTAMP(0)", ValueKind::kDate},
      {u"TEXT", ValueKind::kText},         {u"VARCHAR(19)", ValueKind::kText},
      {u"NVARCHAR(19)", ValueKind::kText},
  };
  // Bound as text rather than as a DateTime, so that a date coming back can only be the result of
  // conversion on reading.
  const ScriptValue stamp[] = {ScriptValue(u"2026-12-16 13:05:09")};
  int table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.declared));
    // The type belongs to the column, so each case needs a table of its own: T1, T2 and so on.
    const std::u16string name = u"T" + Utf8ToUtf16(std::to_string(++table));
    connection->Execute(u"CREATE TABLE " + name + u" (Stamp " + c.declared + u")", {});
    connection->Execute(u"INSERT INTO " + name + u" (Stamp) VALUES (?)", stamp);

    const ScriptValue back = Single(*connection, u"SELECT Stamp FROM " + name);

    ASSERT_EQ(back.kind(), c.kind);
    if (c.kind == ValueKind::kDate) {
      EXPECT_EQ(back.date().serial, SerialFromCivil({2026, 12, 16, 13, 5, 9}));
    } else {
      EXPECT_EQ(back.text(), u"2026-12-16 13:05:09");
    }
  }
}

TEST(SqliteStoreTest, TextInADateColumnThatIsNoDateStaysText) {
  const TestFolder folder;
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  connection->Execute(u"CREATE TABLE Stamps (Stamp DATETIME)", {});
  // SQLite does not enforce declared types, so a DATETIME column can hold any text. Reading such a
  // row must neither fail nor make up a date.
  const ScriptValue insert[] = {ScriptValue(u"not a date")};
  connection->Execute(u"INSERT INTO Stamps (Stamp) VALUES (?)", insert);

  const ScriptValue back = Single(*connection, u"SELECT Stamp FROM Stamps");

  ASSERT_EQ(back.kind(), ValueKind::kText);
  EXPECT_EQ(back.text(), u"not a date");
}

TEST(SqliteStoreTest, ReturnsColumnNamesAndEveryRow) {
  const TestFolder folder;
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  const DateTime now{SerialFromCivil({2026, 3, 4, 5, 6, 7})};
  AddKeyword(*connection, u"一", u"c1", now);
  AddKeyword(*connection, u"二", u"c2", now);

  const SqlRows rows =
      connection->Execute(u"SELECT KeywordCode AS Code, Hot FROM Keyword ORDER BY ID", {});

  // The alias is reported, not the name of the underlying column, and the spelling of the query is
  // kept.
  EXPECT_EQ(rows.columns, (std::vector<std::u16string>{u"Code", u"Hot"}));
  ASSERT_EQ(rows.rows.size(), 2u);
  // Get finds columns without regard to case: the result names the column Code, and both code and
  // CODE reach it.
  EXPECT_EQ(rows.Get(0, u"code").text(), u"c1");
  EXPECT_EQ(rows.Get(1, u"CODE").text(), u"c2");
  EXPECT_EQ(rows.Get(1, u"Hot").int32(), 1);
  // A statement that returns no rows still gives a usable, empty result. No ID is negative here,
  // so nothing is deleted either.
  EXPECT_TRUE(connection->Execute(u"DELETE FROM Keyword WHERE ID < 0", {}).rows.empty());
}

TEST(SqliteStoreTest, ObjectsAndArraysAreNoStatementValues) {
  const TestFolder folder;
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  const ScriptValue params[] = {ScriptValue(ScriptArray{ScriptValue(int32_t{1})})};

  // The error is kTypeMismatch and not kProviderError, which tells a value that has no SQL form
  // from a failure reported by the engine.
  EXPECT_THAT([&] { connection->Execute(u"SELECT ?", params); }, ThrowsScriptError(kTypeMismatch));
}

TEST(SqliteStoreTest, AStatementErrorNamesTheEnginesMessage) {
  const TestFolder folder;
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  const std::u16string insert =
      u"INSERT INTO Keyword (Keyword, KeywordCode, UpdateTime) "
      u"VALUES (?, ?, '2026-01-01 00:00:00')";
  // The first two cases fail when SQLite compiles the statement. The null keyword passes that
  // stage and fails while the statement runs, so both points of failure are covered.
  const struct {
    const char* label;
    std::u16string sql;
    std::vector<ScriptValue> params;
    std::string message;
  } cases[] = {
      {"a missing table", u"SELECT * FROM Missing", {}, "no such table: Missing"},
      {"bad syntax", u"SELEKT 1", {}, "syntax error"},
      {"a constraint", insert, {ScriptValue::Null(), ScriptValue(u"c")}, "NOT NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THAT([&] { connection->Execute(c.sql, c.params); },
                ThrowsScriptError(kProviderError, HasSubstr(c.message)));
  }
  // The statement that failed runs again with good values.
  const ScriptValue good[] = {ScriptValue(u"k"), ScriptValue(u"c")};
  // This is the same SQL text that just broke the constraint, so a statement left in its failed
  // state, or still holding the null, would show here.
  connection->Execute(insert, good);
  // One row, not two: the failed insert left nothing behind.
  EXPECT_EQ(KeywordCount(*connection), 1);
}

TEST(SqliteStoreTest, AClosedConnectionRunsNothing) {
  const TestFolder folder;
  const auto connection = KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds);
  connection->Close();
  connection->Close();  // harmless a second time

  EXPECT_FALSE(connection->is_open());
  // SELECT 1 needs no table and cannot fail by itself, so the closed state is the only possible
  // cause of the error.
  EXPECT_THAT([&] { connection->Execute(u"SELECT 1", {}); }, ThrowsScriptError(kConnectionClosed));
}

TEST(SqliteStoreTest, AClosedConnectionsHandleServesTheNextOne) {
  const TestFolder folder;
  const auto connector = KeywordConnector(folder.path());
  {
    const auto first = connector->Open(u"Database=k", kTimeoutSeconds);
    // Marks this handle: whichever later connection can see Marker is running on it.
    first->Execute(u"CREATE TEMP TABLE Marker (x)", {});
    first->Close();
  }
  // Opened before k is opened again, while the returned handle is still free. If handles were
  // handed out without regard to the name, this connection would take it and see Marker.
  const auto other_name = connector->Open(u"Database=other", kTimeoutSeconds);
  const auto next = connector->Open(u"Database=k", kTimeoutSeconds);

  // A TEMP table lives only as long as the handle that made it.
  EXPECT_NO_THROW(next->Execute(u"SELECT * FROM Marker", {}));
  EXPECT_THROW(other_name->Execute(u"SELECT * FROM Marker", {}), ScriptError);
}

TEST(SqliteStoreTest, AHandleLeftInATransactionIsNotReused) {
  const TestFolder folder;
  const auto connector = KeywordConnector(folder.path());
  {
    const auto first = connector->Open(u"Database=k", kTimeoutSeconds);
    // Created before BEGIN on purpose. Made inside the transaction, the table would vanish with
    // the rollback, and its absence below would not prove that the handle is a new one.
    first->Execute(u"CREATE TEMP TABLE Marker (x)", {});
    first->Execute(u"BEGIN", {});
    // Leaves an uncommitted row, so the count below shows whether closing threw the transaction
    // away or committed it.
    AddKeyword(*first, u"k", u"c", DateTime{SerialFromCivil({2026, 1, 1, 0, 0, 0})});
    first->Close();
  }
  const auto next = connector->Open(u"Database=k", kTimeoutSeconds);

  // The missing table shows that a different handle serves this connection, and not merely the old
  // one after a rollback.
  EXPECT_THROW(next->Execute(u"SELECT * FROM Marker", {}), ScriptError);
  EXPECT_EQ(KeywordCount(*next), 0);  // the open transaction was rolled back
  // Nor is a connection that dies without Close.
  {
    // No Close here: leaving the scope destroys the connection with its transaction open. As
    // above, the TEMP table comes before BEGIN so that a rollback alone could not remove it.
    const auto dropped = connector->Open(u"Database=k", kTimeoutSeconds);
    dropped->Execute(u"CREATE TEMP TABLE Dropped (x)", {});
    dropped->Execute(u"BEGIN", {});
  }
  const auto after = connector->Open(u"Database=k", kTimeoutSeconds);
  EXPECT_THROW(after->Execute(u"SELECT * FROM Dropped", {}), ScriptError);
}

// A handle that cannot write (as one SQLite opened read-only because the file was, for a
// while, not writable) is not kept: once the file can be written again, the next page
// writes without a restart.
TEST(SqliteStoreTest, AHandleThatCannotWriteIsNotKept) {
  const TestFolder folder;
  const auto connector = KeywordConnector(folder / "data");
  {
    const auto connection = connector->Open(u"Database=Keywords", kTimeoutSeconds);
    // query_only belongs to the one handle, so the file stays writable for others. If this handle
    // were reused, the setting would come with it and the second AddKeyword would fail as well.
    connection->Execute(u"PRAGMA query_only=1", {});
    EXPECT_THAT([&] { AddKeyword(*connection, u"k", u"k", DateTime{46000}); },
                ThrowsScriptError(kProviderError, HasSubstr("readonly")));
  }
  const auto connection = connector->Open(u"Database=Keywords", kTimeoutSeconds);
  AddKeyword(*connection, u"k", u"k", DateTime{46000});
  EXPECT_EQ(KeywordCount(*connection), 1);
}

TEST(SqliteStoreTest, OpensAFreshFileAfterTheFileWasRemoved) {
  // The first case leaves any log files of the old database beside the missing one; the second
  // clears them too. The new database must not pick up rows from either.
  const struct {
    const char* label;
    std::vector<std::string> removed;
  } cases[] = {
      {"the database file", {"k.db"}},
      {"the database file and its journal", {"k.db", "k.db-wal", "k.db-shm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case keeps files left by the previous one from deciding the result.
    const TestFolder folder;
    const auto connector = KeywordConnector(folder.path());
    {
      const auto first = connector->Open(u"Database=k", kTimeoutSeconds);
      AddKeyword(*first, u"k", u"c", DateTime{SerialFromCivil({2026, 1, 1, 0, 0, 0})});
      ASSERT_EQ(KeywordCount(*first), 1);
    }
    // Removing a name that does not exist returns false without throwing, so the log files may or
    // may not be there at this point.
    for (const std::string& name : c.removed) std::filesystem::remove(folder / name);

    const auto next = connector->Open(u"Database=k", kTimeoutSeconds);

    // On systems that let an open file be deleted, a kept handle would go on reading the deleted
    // file and report 1 here.
    EXPECT_EQ(KeywordCount(*next), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "k.db"));
    AddKeyword(*next, u"k2", u"c2", DateTime{SerialFromCivil({2026, 1, 1, 0, 0, 0})});
    next->Close();
    // A separate connector opens the path afresh, which proves that the new row is in the file now
    // in the folder. The count is 1 because only k2 was added to it.
    EXPECT_EQ(KeywordCount(*KeywordConnector(folder.path())->Open(u"Database=k", kTimeoutSeconds)),
              1);
  }
}

TEST(SqliteStoreTest, OpensTheFileThatReplacedAnother) {
  const TestFolder folder;
  const auto connector = KeywordConnector(folder.path());
  const DateTime now{SerialFromCivil({2026, 1, 1, 0, 0, 0})};
  {
    const auto first = connector->Open(u"Database=k", kTimeoutSeconds);
    AddKeyword(*first, u"k", u"c", now);
  }
  {
    const auto spare = KeywordConnector(folder / "spare")->Open(u"Database=k", kTimeoutSeconds);
    // Two rows here against one in the file to be replaced, so the final count tells which file is
    // being read.
    AddKeyword(*spare, u"a", u"a", now);
    AddKeyword(*spare, u"b", u"b", now);
    // Moves the logged pages into k.db and empties the log. The rename below carries k.db alone,
    // so rows still in the spare folder's log would be lost.
    spare->Execute(u"PRAGMA wal_checkpoint(TRUNCATE)", {});
  }
  // The path exists before and after, so checking that the file is there cannot reveal the change;
  // the connector has to notice that it is another file. A stale handle would count 1 row instead
  // of 2.
  std::filesystem::rename(folder / "spare/k.db", folder / "k.db");

  const auto next = connector->Open(u"Database=k", kTimeoutSeconds);

  EXPECT_EQ(KeywordCount(*next), 2);
}

// Runs `write(i)` on thread i, for each of `connections` (opened beforehand), while
// another connection on the same file holds SQLite's write lock: the first write to
// come waits for the lock, and those that come meanwhile queue behind it, so that they
// are applied as one group once the lock is given back. Returns each write's error
// number, 0 for none.
std::vector<int32_t> WriteTogether(SqlConnection& lock_holder,
                                   std::vector<std::unique_ptr<SqlConnection>>& connections,
                                   const std::function<void(SqlConnection&, size_t)>& write) {
  // Sized before the threads start and never resized while they run. Each thread writes its own
  // element only, so no lock is needed.
  std::vector<int32_t> errors(connections.size(), 0);
  // IMMEDIATE takes the write lock at once. A plain BEGIN would put it off until the first write,
  // and the threads would not have to wait.
  lock_holder.Execute(u"BEGIN IMMEDIATE", {});
  std::vector<std::thread> threads;
  for (size_t i = 0; i < connections.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined before the return.
    threads.emplace_back([&, i] {
      // An exception that leaves a thread's function ends the whole process, so the error is
      // turned into a number for the caller to check.
      try {
        write(*connections[i], i);
      } catch (const ScriptError& error) {
        errors[i] = error.number();
      }
    });
  }
  // Time for every thread to reach the store; the lock holder's busy timeout is far longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Nothing was written in this transaction; the commit only gives the lock back.
  lock_holder.Execute(u"COMMIT", {});
  for (std::thread& thread : threads) thread.join();
  return errors;
}

// The frames the write-ahead log holds: one per page per commit.
int32_t LogFrames(SqlConnection& connection) {
  const SqlRows rows = connection.Execute(u"PRAGMA wal_checkpoint(PASSIVE)", {});
  EXPECT_EQ(rows.rows.size(), 1u);
  return rows.rows.empty() ? -1 : rows.rows[0][1].ToInt32();
}

TEST(SqliteStoreTest, ConcurrentHitsAreEachCountedAndShareCommits) {
  const TestFolder folder;
  const auto connector = GroupingKeywordConnector(folder.path());
  // A connector of its own, so the lock is held from outside the grouping connector, as another
  // process would hold it.
  const auto other_process = KeywordConnector(folder.path());
  const auto setup = connector->Open(u"Database=k", kTimeoutSeconds);
  AddKeyword(*setup, u"热门", u"hot", DateTime{SerialFromCivil({2026, 1, 1, 0, 0, 0})});
  const int32_t id = LookupKeyword(*setup, u"hot")->id.ToInt32();
  constexpr size_t kCallers = 8;
  constexpr int kHitsEach = 25;
  // One connection for each thread, opened up front so that the threads do nothing but write.
  std::vector<std::unique_ptr<SqlConnection>> connections;
  for (size_t i = 0; i < kCallers; ++i) {
    connections.push_back(connector->Open(u"Database=k", kTimeoutSeconds));
  }
  const auto lock_holder = other_process->Open(u"Database=k", kTimeoutSeconds);
  // Empties the log, so that the frames counted later come from the hits and not from creating the
  // table and the keyword.
  lock_holder->Execute(u"PRAGMA wal_checkpoint(TRUNCATE)", {});

  // One hit each while the lock is held elsewhere: they wait together.
  const std::vector<int32_t> errors =
      WriteTogether(*lock_holder, connections,
                    [&](SqlConnection& connection, size_t) { CountKeywordHit(connection, id); });

  // Checked first, since a hit that failed would make the totals below hard to read.
  EXPECT_THAT(errors, ::testing::Each(0));
  // A new keyword starts with Hot at 1, so eight callers with one hit each give 9.
  EXPECT_EQ(Single(*setup, u"SELECT Hot FROM Keyword").ToInt32(), 1 + static_cast<int>(kCallers));
  // Eight separate commits of the row's page would leave eight frames.
  EXPECT_LT(LogFrames(*setup), static_cast<int32_t>(kCallers));

  // Many hits from many threads at once, as a busy site's requests count them.
  std::vector<std::thread> threads;
  // No lock is held in this round, so groups form, or do not, as the threads happen to meet. Only
  // the total is checked, not the number of commits.
  for (size_t i = 0; i < kCallers; ++i) {
    threads.emplace_back([&, i] {
      for (int hit = 0; hit < kHitsEach; ++hit) CountKeywordHit(*connections[i], id);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 1 + 8 * (1 + 25) = 209: the starting value, then for each caller the one hit from the first
  // round and 25 from this one. A lost or repeated update changes the sum.
  EXPECT_EQ(Single(*setup, u"SELECT Hot FROM Keyword").ToInt32(),
            1 + static_cast<int>(kCallers) * (1 + kHitsEach));
}

TEST(SqliteStoreTest, AGroupedWriteThatFailsFailsItsCallerAlone) {
  const TestFolder folder;
  // The same text is listed as a grouped write in the settings and executed below; a different
  // spelling would not be the statement that was listed.
  const std::u16string insert = u"INSERT INTO Numbers (Value) VALUES (?)";
  // The CHECK makes failure depend on the value alone, so good and bad writes can share one
  // statement and meet in one group.
  const auto connector = MakeSqliteConnector(
      SqliteSettings{folder.path(),
                     {u"CREATE TABLE IF NOT EXISTS Numbers (Value INTEGER CHECK (Value > 0))"},
                     {insert}});
  const auto other_process = KeywordConnector(folder.path());
  // What the failing write answers when it runs by itself.
  const ScriptValue bad[] = {ScriptValue(int32_t{-1})};
  std::string alone;
  try {
    connector->Open(u"Database=n", kTimeoutSeconds)->Execute(insert, bad);
  } catch (const ScriptError& error) {
    alone = error.description();
  }
  // Stops here if the lone write did not fail as expected. Otherwise both messages could be empty
  // and the comparison at the end would pass for nothing.
  ASSERT_THAT(alone, HasSubstr("CHECK constraint failed"));
  constexpr size_t kCallers = 6;
  constexpr size_t kFailing = 3;
  std::vector<std::unique_ptr<SqlConnection>> connections;
  for (size_t i = 0; i < kCallers; ++i) {
    connections.push_back(connector->Open(u"Database=n", kTimeoutSeconds));
  }
  const auto lock_holder = other_process->Open(u"Database=n", kTimeoutSeconds);
  // Set by the one caller expected to fail, and read only after WriteTogether has joined the
  // threads.
  std::string grouped;

  const std::vector<int32_t> errors =
      WriteTogether(*lock_holder, connections, [&](SqlConnection& connection, size_t i) {
        // The callers insert 1, 2, 3, -1, 5 and 6. The conditional has an unsigned type, so its -1
        // wraps to the largest size_t, and the cast to int32_t turns it back into -1.
        const ScriptValue value[] = {ScriptValue(static_cast<int32_t>(i == kFailing ? -1 : i + 1))};
        try {
          connection.Execute(insert, value);
        } catch (const ScriptError& error) {
          // Keeps the message, then throws again so that WriteTogether still records the error
          // number.
          grouped = error.description();
          throw;
        }
      });

  for (size_t i = 0; i < kCallers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[i], i == kFailing ? kProviderError : 0);
  }
  // The caller must not be able to tell from the message that its write ran in a group.
  EXPECT_EQ(grouped, alone);
  // Every other write is applied, once.
  EXPECT_EQ(Single(*lock_holder, u"SELECT COUNT(*) FROM Numbers").ToInt32(),
            static_cast<int32_t>(kCallers - 1));
  // The sum is 17. Together with the count of 5 it shows that the group's failure neither dropped
  // a good write nor applied one twice.
  EXPECT_EQ(Single(*lock_holder, u"SELECT SUM(Value) FROM Numbers").ToInt32(), 1 + 2 + 3 + 5 + 6);
}

TEST(SqliteStoreTest, AGroupedWriteOfOneCallerRunsAsAnyWrite) {
  const TestFolder folder;
  const auto connector = GroupingKeywordConnector(folder.path());
  const auto connection = connector->Open(u"Database=k", kTimeoutSeconds);
  const DateTime now{SerialFromCivil({2026, 1, 1, 0, 0, 0})};

  AddKeyword(*connection, u"一", u"c1", now);
  const int32_t id = LookupKeyword(*connection, u"c1")->id.ToInt32();
  CountKeywordHit(*connection, id);
  CountKeywordHit(*connection, id);
  // Starts at 1 and takes two hits, which gives 3.
  EXPECT_EQ(Single(*connection, u"SELECT Hot FROM Keyword").ToInt32(), 3);
  // Updating a keyword sets Hot back to 1 as well as changing its time, as the next two checks
  // show.
  UpdateKeyword(*connection, id, DateTime{SerialFromCivil({2026, 2, 3, 4, 5, 6})});
  EXPECT_EQ(Single(*connection, u"SELECT Hot FROM Keyword").ToInt32(), 1);
  EXPECT_EQ(LookupKeyword(*connection, u"c1")->update_time.date().serial,
            SerialFromCivil({2026, 2, 3, 4, 5, 6}));
  // Its failure is the one the statement gives by itself.
  const ScriptValue no_keyword[] = {ScriptValue::Null(), ScriptValue(u"c2"), ScriptValue(now),
                                    ScriptValue(int32_t{1})};
  // Runs the listed statement word for word, so the failure comes from a grouped write. Its four
  // values are the keyword, the code, the time and the hit count, and the null keyword breaks the
  // constraint.
  EXPECT_THAT(
      [&] { connection->Execute(KeywordWriteStatements(SqlDialect::kSqlite)[0], no_keyword); },
      ThrowsScriptError(kProviderError, HasSubstr("NOT NULL constraint failed")));
  // Inside the caller's own transaction, the write stays in it.
  connection->Execute(u"BEGIN", {});
  // The hit is visible inside the transaction, as 2, and gone after ROLLBACK, back at 1. Had it
  // been committed apart from the caller's transaction, the rollback could not undo it.
  CountKeywordHit(*connection, id);
  EXPECT_EQ(Single(*connection, u"SELECT Hot FROM Keyword").ToInt32(), 2);
  connection->Execute(u"ROLLBACK", {});
  EXPECT_EQ(Single(*connection, u"SELECT Hot FROM Keyword").ToInt32(), 1);
  // Still the one keyword from the start: the insert with the null keyword added no row.
  EXPECT_EQ(KeywordCount(*connection), 1);
}

TEST(SqliteStoreTest, WritesToDifferentFilesAreNotGroupedTogether) {
  const TestFolder folder;
  const auto connector = GroupingKeywordConnector(folder.path());
  const auto other_process = KeywordConnector(folder.path());
  const DateTime now{SerialFromCivil({2026, 1, 1, 0, 0, 0})};
  std::vector<std::unique_ptr<SqlConnection>> connections;
  // The files alternate, so writes waiting together are likely to be for different ones. Even
  // indexes belong to a and odd ones to b, which the codes written below depend on.
  for (const char16_t* name : {u"Database=a", u"Database=b", u"Database=a", u"Database=b"}) {
    connections.push_back(connector->Open(name, kTimeoutSeconds));
  }
  // Locks file a alone. SQLite's write lock is per file, so it does not hold back the writes to b.
  const auto lock_holder = other_process->Open(u"Database=a", kTimeoutSeconds);

  const std::vector<int32_t> errors =
      WriteTogether(*lock_holder, connections, [&](SqlConnection& connection, size_t i) {
        AddKeyword(connection, u"k", i % 2 == 0 ? u"in-a" : u"in-b", now);
      });

  EXPECT_THAT(errors, ::testing::Each(0));
  for (const char16_t* name : {u"Database=a", u"Database=b"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    const auto reader = connector->Open(name, kTimeoutSeconds);
    // Comparing through a string_view compares the characters; two char16_t pointers would compare
    // addresses.
    const std::u16string code = name == std::u16string_view(u"Database=a") ? u"in-a" : u"in-b";
    const ScriptValue params[] = {ScriptValue(code)};
    EXPECT_EQ(
        Single(*reader, u"SELECT COUNT(*) FROM Keyword WHERE KeywordCode = ?", params).ToInt32(),
        2);
    // Two rows with the right code and two rows in all, so nothing meant for the other file ended
    // up here.
    EXPECT_EQ(KeywordCount(*reader), 2);
  }
}

TEST(ConnectionStringTest, ReadsTheKeysAndValues) {
  // Unquoted values lose the spaces around them, while quoted ones keep theirs along with any
  // semicolon or equals sign. A doubled quote inside quotes stands for one, so "a;b""c=d" reads as
  // a;b"c=d.
  const struct {
    const char* label;
    std::u16string text;
    // The expected values follow this order in each case. A key that the text lacks is expected as
    // empty text.
    std::u16string provider, server, user, password, database;
  } cases[] = {
      {"the usual form",
       u"Provider=SQLOLEDB.1;Server=db.example;User ID=sa;Password=pw;Database=Keywords;",
       u"SQLOLEDB.1", u"db.example", u"sa", u"pw", u"Keywords"},
      {"keys in any case, spaces around",
       u" provider = P ;SERVER=s;  user id\t= u ;PassWord=p;dataBASE = d", u"P", u"s", u"u", u"p",
       u"d"},
      {"quoted values", u"Password=\"a;b\"\"c=d\";Database=\" spaced \";Server=s", u"", u"s", u"",
       u"a;b\"c=d", u" spaced "},
      {"space before a quote", u"Password = \"x;y\" ;Database=d", u"", u"", u"", u"x;y", u"d"},
      {"later keys replace earlier ones", u"Database=a;Server=s;DATABASE=b", u"", u"s", u"", u"",
       u"b"},
      {"missing keys", u"Database=d", u"", u"", u"", u"", u"d"},
      {"an empty segment", u"Server=s;;Database=d", u"", u"s", u"", u"", u"d"},
      {"chinese values", u"Database=关键词;Password=密码", u"", u"", u"", u"密码", u"关键词"},
      {"nothing", u"", u"", u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);

    const ConnectionString parsed(c.text);

    EXPECT_EQ(parsed.provider(), c.provider);
    EXPECT_EQ(parsed.server(), c.server);
    EXPECT_EQ(parsed.user(), c.user);
    EXPECT_EQ(parsed.password(), c.password);
    EXPECT_EQ(parsed.database(), c.database);
  }
}

TEST(ConnectionStringTest, TellsAMissingKeyFromAnEmptyValue) {
  // The accessors give empty text for a missing key, so Get, which returns an optional, is the way
  // to tell a key that is absent from one given without a value.
  const ConnectionString parsed(u"Password=;Persist Security Info=False");

  EXPECT_EQ(parsed.Get(u"Password"), std::u16string());
  EXPECT_EQ(parsed.Get(u"Server"), std::nullopt);
  // The name asked for is trimmed and matched without regard to case, like the keys in the string.
  // Spaces inside it do count, so the run-together spelling below finds nothing.
  EXPECT_EQ(parsed.Get(u" persist security INFO "), u"False");
  EXPECT_EQ(parsed.Get(u"PersistSecurityInfo"), std::nullopt);
}

}  // namespace
}  // namespace vantiquery
