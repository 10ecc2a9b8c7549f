// The search decision: what a search of a keyword comes to, taken once from the keyword's
// row in the keyword store and its index file, under one freshness rule. The class Search
// writes its page from it; the host takes the same decision as a value.
//
// A search goes in three steps, each a function of its own, so that a caller may put its
// own work between them (the host admits a harvest between the first and the second, and
// writes nothing when it is refused):
//
//   DecideSearch        reads the keyword's row: its results (a fresh row), or a harvest
//                       (no row, a stale row, or anew);
//   RecordSearch        the row's write for the decision: a harvest adds or renews the
//                       row, a fresh one counts a hit;
//   CachedItemCount     for fresh results only: the items of the index file, or nothing
//                       when the file is missing or too small to be read (a too small one
//                       is deleted), for which the browser is sent back to harvest anew.
//
// Thread-safety: none of its own; each call uses only the connection and the Server it is
// given.

#ifndef VANTIQUERY_SRC_SEARCH_SEARCH_DECISION_H_
#define VANTIQUERY_SRC_SEARCH_SEARCH_DECISION_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "src/frame/page_context.h"
#include "src/frame/script_value.h"
#include "src/frame/sql_services.h"
#include "src/search/keyword_store.h"

namespace vantiquery {

// The freshness rule: a row last harvested at `updated` is stale at `now` when `now` less
// `update_days` days is later than `updated`. Throws as Compare does for values that are
// not dates or numbers (a row without a time is fresh: its comparison is not later).
bool IsStale(const ScriptValue& updated, DateTime now, const ScriptValue& update_days);
// The same for typed values.
bool IsFresh(DateTime updated, DateTime now, double update_days);
// The moment a row harvested at `updated` turns stale.
DateTime FreshUntil(DateTime updated, double update_days);

struct SearchDecision {
  enum class Kind {
    kResults,      // the row is fresh: the cached results are served
    kHarvest,      // no row, a stale row, or anew: the engines are harvested
    kHarvestAnew,  // fresh, but its index file is missing or too small: harvest anew
  };
  Kind kind = Kind::kHarvest;
  std::u16string code;            // the keyword's KeywordCode
  std::optional<KeywordRow> row;  // the row as found, before the search wrote it
  size_t item_count = 0;          // kResults, after CachedItemCount: the index file's items

  // The row's update time as found, when it is a date (or a number of days); nothing when
  // there was no row or it holds no time.
  std::optional<DateTime> UpdateTime() const;
};

// The decision for `keyword` from its row: no row, or `anew` not 0 (compared as the page's
// value is, only when there is a row), or a stale row harvests; a fresh row gives results.
// Writes nothing. Throws the store's errors, and Compare's for `anew` or `update_days`.
SearchDecision DecideSearch(SqlConnection& store, std::u16string_view keyword,
                            const ScriptValue& anew, const ScriptValue& update_days, DateTime now);

// The row's write for `decision` at `now`: a harvest of a keyword without a row adds one
// (unless its code is empty, or as long as a code can be, which is cut and not stored),
// a harvest of a row renews it (UpdateTime now, Hot 1), results count a hit (Hot + 1).
// Throws the store's errors.
void RecordSearch(SqlConnection& store, const SearchDecision& decision, std::u16string_view keyword,
                  DateTime now);

// The items of the index file of `code` in `index_folder` (a site path, as the pages pass
// it), mapped and read through `server`; nothing when the file is missing or smaller than
// a readable file, which is then deleted. Throws the file service's and the XML reader's
// errors.
std::optional<size_t> CachedItemCount(Server& server, std::u16string_view index_folder,
                                      std::u16string_view code);

// What a page shows when the keyword store cannot be opened.
std::u16string_view StoreFailureMessage();

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SEARCH_SEARCH_DECISION_H_
