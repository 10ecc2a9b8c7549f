/*
 * Each function runs its own SQL statements on the KeywordHarvest and Keyword tables through the
 * caller's connection and keeps nothing between calls, so the rows are the only shared state. A
 * harvest begins with TakeHarvestLease, which makes the row of a code if there is none.
 * RecordHarvestedKeyword and ReleaseHarvestLease only update that row, so they change nothing
 * unless a lease was taken before. An empty Keyword marks a code as not cached, and the lookups,
 * the suggestions and the clean-up all rest on that mark.
 */
#include "host/store/harvest_table.h"

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {

std::vector<std::u16string> HarvestTableSchema(SqlDialect dialect) {
  switch (dialect) {
    case SqlDialect::kSqlite:
      return {
          u"CREATE TABLE IF NOT EXISTS KeywordHarvest (KeywordCode VARCHAR(50) PRIMARY KEY, "
          u"Keyword TEXT NOT NULL, Holder TEXT NOT NULL, LeaseUntil DATETIME NOT NULL)"};
    // TIMESTAMP(0) keeps whole seconds, so a time with a fraction reads back rounded.
    case SqlDialect::kPostgres:
      return {
          u"CREATE TABLE IF NOT EXISTS KeywordHarvest (KeywordCode VARCHAR(50) PRIMARY KEY, "
          u"Keyword TEXT NOT NULL, Holder VARCHAR(64) NOT NULL, "
          u"LeaseUntil TIMESTAMP(0) NOT NULL)"};
    // SQL Server has no CREATE TABLE IF NOT EXISTS, so the statement first asks OBJECT_ID for a
    // user table (N'U') of that name.
    case SqlDialect::kSqlServer:
      return {
          u"IF OBJECT_ID(N'KeywordHarvest', N'U') IS NULL CREATE TABLE KeywordHarvest ("
          u"KeywordCode NVARCHAR(50) PRIMARY KEY, Keyword NVARCHAR(MAX) NOT NULL, "
          u"Holder NVARCHAR(64) NOT NULL, LeaseUntil DATETIME NOT NULL)"};
  }
  return {};
}

namespace {

// "SELECT " `rest` for at most `limit` rows, in the dialect's words for it.
std::u16string SelectAtMost(SqlDialect dialect, int limit, std::u16string_view rest) {
  // The limit is written into the SQL text, which is harmless because it is an int. `rest` starts
  // at the column list: with limit 5, "ID FROM Keyword" becomes "SELECT TOP 5 ID FROM Keyword" on
  // SQL Server and "SELECT ID FROM Keyword LIMIT 5" elsewhere.
  const std::u16string count = Utf8ToUtf16(std::to_string(limit));
  if (dialect == SqlDialect::kSqlServer)
    return u"SELECT TOP " + count + u" " + std::u16string(rest);
  return u"SELECT " + std::u16string(rest) + u" LIMIT " + count;
}

// The holder of the lease of `code` and when it ends; nothing when the code has no row.
struct Lease {
  std::u16string holder;
  DateTime until;
};

std::optional<Lease> ReadLease(SqlConnection& connection, std::u16string_view code) {
  const ScriptValue params[] = {ScriptValue(code)};
  const SqlRows rows = connection.Execute(
      u"SELECT Holder, LeaseUntil FROM KeywordHarvest WHERE KeywordCode = ?", params);
  // KeywordCode is the primary key, so there is at most one row. A released lease still has its
  // row and comes back with an empty holder, not as nothing.
  if (rows.rows.empty()) return std::nullopt;
  return Lease{rows.Get(0, u"Holder").ToText(), rows.Get(0, u"LeaseUntil").ToDate()};
}

}  // namespace

bool TakeHarvestLease(SqlConnection& connection, std::u16string_view code,
                      std::u16string_view holder, DateTime now, DateTime until) {
  // This read only chooses between INSERT and UPDATE. It doesn't decide who gets the lease, since
  // another host may act right after it.
  if (!ReadLease(connection, code)) {
    // Keyword starts empty, so the code counts as uncached until RecordHarvestedKeyword fills it
    // in.
    const ScriptValue params[] = {ScriptValue(code), ScriptValue(u""), ScriptValue(holder),
                                  ScriptValue(until)};
    try {
      connection.Execute(
          u"INSERT INTO KeywordHarvest (KeywordCode, Keyword, Holder, LeaseUntil) "
          u"VALUES (?, ?, ?, ?)",
          params);
    } catch (const ScriptError&) {
      // Another host made the row first: what it holds is read below. Any other failure
      // of the store shows there too, as the read fails the same way.
    }
  } else {
    // An expired lease, or none, is taken; a store runs the condition and the change as
    // one, so of two hosts taking it at once one finds the other's.
    const ScriptValue params[] = {ScriptValue(holder), ScriptValue(until), ScriptValue(code),
                                  ScriptValue(now), ScriptValue(holder)};
    // The last condition lets a holder extend its own unexpired lease. Parameters bind by
    // position, so `holder` is passed twice. If another host holds the lease until 10:05 and now
    // is 10:03, no row matches and nothing changes.
    connection.Execute(
        u"UPDATE KeywordHarvest SET Holder = ?, LeaseUntil = ? WHERE KeywordCode = ? AND "
        u"(LeaseUntil < ? OR Holder = '' OR Holder = ?)",
        params);
  }
  // Whichever statement ran, the stored row decides: a lost INSERT or an UPDATE that matched
  // nothing shows the other host's name here, and the result is false.
  const std::optional<Lease> lease = ReadLease(connection, code);
  return lease && lease->holder == holder;
}

bool HarvestLeaseHeldByOther(SqlConnection& connection, std::u16string_view code,
                             std::u16string_view holder, DateTime now) {
  const std::optional<Lease> lease = ReadLease(connection, code);
  // A lease ending exactly at `now` still counts as held, matching the strict LeaseUntil < now
  // under which TakeHarvestLease takes one over.
  return lease && !lease->holder.empty() && lease->holder != holder &&
         lease->until.serial >= now.serial;
}

void ReleaseHarvestLease(SqlConnection& connection, std::u16string_view code,
                         std::u16string_view holder) {
  // The lease's time goes back to long ago: the row is free at once for any host.
  const ScriptValue params[] = {ScriptValue(DateTime{0}), ScriptValue(code), ScriptValue(holder)};
  // The Holder condition makes a late release harmless: if the lease ran out and another host took
  // it, no row matches and the new lease stands. Keyword is left alone, so the index file stays
  // known as cached.
  connection.Execute(
      u"UPDATE KeywordHarvest SET Holder = '', LeaseUntil = ? WHERE KeywordCode = ? AND "
      u"Holder = ?",
      params);
}

void RecordHarvestedKeyword(SqlConnection& connection, std::u16string_view code,
                            std::u16string_view keyword) {
  const ScriptValue params[] = {ScriptValue(keyword), ScriptValue(code)};
  connection.Execute(u"UPDATE KeywordHarvest SET Keyword = ? WHERE KeywordCode = ?", params);
}

std::optional<std::u16string> HarvestedKeyword(SqlConnection& connection,
                                               std::u16string_view code) {
  const ScriptValue params[] = {ScriptValue(code)};
  const SqlRows rows =
      connection.Execute(u"SELECT Keyword FROM KeywordHarvest WHERE KeywordCode = ?", params);
  if (rows.rows.empty()) return std::nullopt;
  std::u16string keyword = rows.Get(0, u"Keyword").ToText();
  // A row made for a lease but never given a keyword answers the same as no row at all.
  if (keyword.empty()) return std::nullopt;
  return keyword;
}

bool IndexFileIsOf(SqlConnection& connection, std::u16string_view code,
                   std::u16string_view keyword) {
  const std::optional<std::u16string> harvested = HarvestedKeyword(connection, code);
  // If codes collide, the file recorded for one keyword is refused for the other, even though both
  // lead to the same code.
  return !harvested || *harvested == keyword;
}

std::optional<DateTime> KeywordUpdateTime(SqlConnection& connection, std::u16string_view code) {
  const ScriptValue params[] = {ScriptValue(code)};
  const SqlRows rows =
      connection.Execute(u"SELECT UpdateTime FROM Keyword WHERE KeywordCode = ?", params);
  if (rows.rows.empty()) return std::nullopt;
  const ScriptValue& time = rows.Get(0, u"UpdateTime");
  // A row without a time is reported like a missing row, so callers get either a real date or
  // nothing.
  if (time.is_null() || time.is_empty()) return std::nullopt;
  return time.ToDate();
}

void SetKeywordUpdateTime(SqlConnection& connection, std::u16string_view code, DateTime time) {
  const ScriptValue params[] = {ScriptValue(time), ScriptValue(code)};
  connection.Execute(u"UPDATE Keyword SET UpdateTime = ? WHERE KeywordCode = ?", params);
}

std::vector<UncachedKeyword> UncachedKeywordsBefore(SqlConnection& connection, DateTime before,
                                                    int32_t after_id, int limit) {
  // Paging goes by ID, not by offset, so rows deleted between calls don't shift the next page.
  // With limit 2 and matching IDs 3, 7 and 9, after_id 0 gives 3 and 7, then after_id 7 gives 9.
  // NOT EXISTS also accepts codes whose harvest row has an empty Keyword.
  const std::u16string sql = SelectAtMost(
      connection.dialect(), limit,
      u"ID, Keyword FROM Keyword WHERE ID > ? AND UpdateTime < ? AND NOT EXISTS (SELECT 1 "
      u"FROM KeywordHarvest WHERE KeywordHarvest.KeywordCode = Keyword.KeywordCode AND "
      u"KeywordHarvest.Keyword <> '') ORDER BY ID");
  const ScriptValue params[] = {ScriptValue(after_id), ScriptValue(before)};
  const SqlRows rows = connection.Execute(sql, params);
  std::vector<UncachedKeyword> found;
  found.reserve(rows.rows.size());
  for (size_t row = 0; row < rows.rows.size(); ++row) {
    found.push_back(
        UncachedKeyword{rows.Get(row, u"ID").ToInt32(), rows.Get(row, u"Keyword").ToText()});
  }
  return found;
}

void DeleteKeywordRowBefore(SqlConnection& connection, int32_t id, DateTime before) {
  const ScriptValue params[] = {ScriptValue(id), ScriptValue(before)};
  // The time is tested again within the DELETE itself, because the row may have been renewed since
  // UncachedKeywordsBefore listed it.
  connection.Execute(u"DELETE FROM Keyword WHERE ID = ? AND UpdateTime < ?", params);
}

std::vector<std::u16string> CachedKeywordsStartingWith(SqlConnection& connection,
                                                       std::u16string_view prefix, int limit) {
  // The prefix is a LIKE pattern's literal start: its own wildcards are escaped.
  std::u16string pattern;
  // The escape character is escaped as well, so a typed "!" stays literal. For example, "50%_a"
  // becomes "50!%!_a%", and an empty prefix becomes "%", which matches every keyword.
  for (const char16_t c : prefix) {
    if (c == u'%' || c == u'_' || c == u'!') pattern += u'!';
    pattern += c;
  }
  pattern += u'%';
  // Joining on the keyword as well as the code leaves out a keyword whose code's file holds
  // another keyword's results. ID breaks ties in Hot, so the order is stable.
  const std::u16string sql = SelectAtMost(
      connection.dialect(), limit,
      u"Keyword.Keyword AS Keyword FROM Keyword JOIN KeywordHarvest ON "
      u"KeywordHarvest.KeywordCode = Keyword.KeywordCode AND KeywordHarvest.Keyword = "
      u"Keyword.Keyword WHERE Keyword.Keyword LIKE ? ESCAPE '!' ORDER BY Keyword.Hot DESC, "
      u"Keyword.ID");
  const ScriptValue params[] = {ScriptValue(pattern)};
  const SqlRows rows = connection.Execute(sql, params);
  std::vector<std::u16string> keywords;
  for (size_t row = 0; row < rows.rows.size(); ++row) {
    keywords.push_back(rows.Get(row, u"Keyword").ToText());
  }
  return keywords;
}

void DeleteUncachedLeasesBefore(SqlConnection& connection, DateTime before) {
  const ScriptValue params[] = {ScriptValue(before)};
  // The Keyword condition protects rows that say whose results an index file holds; without them
  // IndexFileIsOf would accept that file for any keyword.
  connection.Execute(u"DELETE FROM KeywordHarvest WHERE Keyword = '' AND LeaseUntil < ?", params);
}

}  // namespace vantiquery
