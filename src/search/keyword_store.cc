/*
 * Keeps the record of searched keywords in a SQL table through parameterised statements. The
 * schema has to be in place before the other calls; a caller then looks a row up by its code and
 * passes the ID found there to the update or count functions. Only table creation and the insert
 * differ by dialect, so the remaining statements are shared. No state is held here: each call
 * works on the connection it is given.
 */
#include "src/search/keyword_store.h"

#include <algorithm>
#include <cstdint>

namespace vantiquery {
namespace {

// The values go in by position after the identity column, whatever the keyword column is
// called in a table an earlier version of the site made.
std::u16string_view AddStatement(SqlDialect dialect) {
  // The dialects differ in how the identity column gets its value: SQLite numbers the row when
  // given NULL, PostgreSQL when given DEFAULT, and SQL Server wants the column left out. All three
  // keep the same four placeholders, so AddKeyword can bind one parameter list for any of them.
  switch (dialect) {
    case SqlDialect::kSqlite:
      return u"INSERT INTO Keyword VALUES (NULL, ?, ?, ?, ?)";
    case SqlDialect::kPostgres:
      return u"INSERT INTO Keyword VALUES (DEFAULT, ?, ?, ?, ?)";
    case SqlDialect::kSqlServer:
      return u"INSERT INTO Keyword VALUES (?, ?, ?, ?)";
  }
  return {};
}

// Hot restarts at 1 instead of 0, which counts the search that caused the new harvest, just as a
// freshly added row starts at 1.
constexpr std::u16string_view kUpdateStatement =
    u"UPDATE Keyword SET UpdateTime = ?, Hot = 1 WHERE ID = ?";
// The addition happens inside the database. Reading Hot and writing back a sum would lose hits
// when two pages count at the same time.
constexpr std::u16string_view kCountHitStatement = u"UPDATE Keyword SET Hot = Hot + 1 WHERE ID = ?";
constexpr std::u16string_view kCountHitsStatement =
    u"UPDATE Keyword SET Hot = Hot + ? WHERE ID = ?";

}  // namespace

std::vector<std::u16string> KeywordTableSchema(SqlDialect dialect) {
  // The table statement must run before the index statement. Each one tests for existence first,
  // so running the list again leaves existing data alone.
  switch (dialect) {
    case SqlDialect::kSqlite:
      return {
          u"CREATE TABLE IF NOT EXISTS Keyword (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
          u"Keyword TEXT NOT NULL, KeywordCode VARCHAR(50) NOT NULL, "
          u"UpdateTime DATETIME NOT NULL, Hot INTEGER NOT NULL DEFAULT 1)",
          u"CREATE INDEX IF NOT EXISTS IX_Keyword_KeywordCode ON Keyword (KeywordCode)"};
    case SqlDialect::kPostgres:
      return {
          u"CREATE TABLE IF NOT EXISTS Keyword (ID SERIAL PRIMARY KEY, "
          u"Keyword TEXT NOT NULL, KeywordCode VARCHAR(50) NOT NULL, "
          u"UpdateTime TIMESTAMP(0) NOT NULL, Hot INTEGER NOT NULL DEFAULT 1)",
          u"CREATE INDEX IF NOT EXISTS IX_Keyword_KeywordCode ON Keyword (KeywordCode)"};
    case SqlDialect::kSqlServer:
      return {
          u"IF OBJECT_ID(N'Keyword', N'U') IS NULL CREATE TABLE Keyword ("
          u"ID INT IDENTITY(1,1) PRIMARY KEY, Keyword NVARCHAR(MAX) NOT NULL, "
          u"KeywordCode NVARCHAR(50) NOT NULL, UpdateTime DATETIME NOT NULL, "
          u"Hot INT NOT NULL DEFAULT 1)",
          u"IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Keyword_KeywordCode') "
          u"CREATE INDEX IX_Keyword_KeywordCode ON Keyword (KeywordCode)"};
  }
  return {};
}

std::vector<std::u16string> KeywordWriteStatements(SqlDialect dialect) {
  // Built from the same texts the functions below execute, so a store that compares statements by
  // their text finds them equal.
  return {std::u16string(AddStatement(dialect)), std::u16string(kUpdateStatement),
          std::u16string(kCountHitStatement)};
}

std::optional<KeywordRow> LookupKeyword(SqlConnection& connection, std::u16string_view code) {
  const ScriptValue params[] = {ScriptValue(code)};
  const SqlRows rows = connection.Execute(
      u"SELECT ID, KeywordCode, UpdateTime FROM Keyword WHERE KeywordCode = ?", params);
  if (rows.rows.empty()) return std::nullopt;
  return KeywordRow{rows.Get(0, u"ID"), rows.Get(0, u"KeywordCode"), rows.Get(0, u"UpdateTime")};
}

void AddKeyword(SqlConnection& connection, std::u16string_view keyword, std::u16string_view code,
                DateTime now) {
  // The insert names no columns, so this order must follow the table: Keyword, KeywordCode,
  // UpdateTime, Hot.
  const ScriptValue params[] = {ScriptValue(keyword), ScriptValue(code), ScriptValue(now),
                                ScriptValue(1)};
  connection.Execute(AddStatement(connection.dialect()), params);
}

void UpdateKeyword(SqlConnection& connection, int32_t id, DateTime now) {
  const ScriptValue params[] = {ScriptValue(now), ScriptValue(id)};
  connection.Execute(kUpdateStatement, params);
}

void CountKeywordHit(SqlConnection& connection, int32_t id) {
  const ScriptValue params[] = {ScriptValue(id)};
  connection.Execute(kCountHitStatement, params);
}

// The count is capped before the cast: 3000000000 is bound as 2147483647, where a plain cast would
// wrap to a negative number and lower Hot.
void CountKeywordHits(SqlConnection& connection, int32_t id, int64_t count) {
  // Hot is a 32-bit column on every store.
  const ScriptValue params[] = {
      ScriptValue(static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX))), ScriptValue(id)};
  connection.Execute(kCountHitsStatement, params);
}

}  // namespace vantiquery
