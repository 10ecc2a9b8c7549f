// The keyword table: one row per searched keyword, with when its results were last
// harvested and how often they were asked for since.
//
//   Keyword (ID identity, Keyword text, KeywordCode up to 50 characters, UpdateTime
//            date and time to the second, Hot whole number)
//
// Every value is a statement parameter. Thread-safety: a connection serves one thread.

#ifndef VANTIQUERY_SRC_SEARCH_KEYWORD_STORE_H_
#define VANTIQUERY_SRC_SEARCH_KEYWORD_STORE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/frame/script_value.h"
#include "src/frame/sql_services.h"

namespace vantiquery {

// The statements that create the table and its index on KeywordCode when missing.
std::vector<std::u16string> KeywordTableSchema(SqlDialect dialect);

// The write statements AddKeyword, UpdateKeyword and CountKeywordHit run in `dialect`, for
// a store that applies concurrent writes together.
std::vector<std::u16string> KeywordWriteStatements(SqlDialect dialect);

// A row found by the lookup.
struct KeywordRow {
  ScriptValue id;
  ScriptValue keyword_code;
  ScriptValue update_time;
};

// The first row whose KeywordCode equals `code`, in no particular order, or nothing.
std::optional<KeywordRow> LookupKeyword(SqlConnection& connection, std::u16string_view code);

// Inserts a row: the keyword, its code, `now`, Hot 1.
void AddKeyword(SqlConnection& connection, std::u16string_view keyword, std::u16string_view code,
                DateTime now);

// UpdateTime = now, Hot = 1 for the rows with that ID.
void UpdateKeyword(SqlConnection& connection, int32_t id, DateTime now);

// Hot + 1 for the rows with that ID.
void CountKeywordHit(SqlConnection& connection, int32_t id);

// Hot + `count` for the rows with that ID: the hits of searches answered without the
// store, written together.
void CountKeywordHits(SqlConnection& connection, int32_t id, int64_t count);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SEARCH_KEYWORD_STORE_H_
