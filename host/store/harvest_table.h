// The site's own table in the keyword store, beside the table Keyword: for each keyword
// code, which keyword's results its index file holds, and which host harvests it now.
//
//   KeywordHarvest (KeywordCode up to 50 characters, the key; Keyword text, "" when not
//                   known; Holder text, "" when no harvest holds the lease; LeaseUntil
//                   date and time)
//
// The lease is how hosts that share the store harvest a keyword once: a host takes it
// before it harvests, and it lasts until it is given back or its time is over (a host that
// died while harvesting holds nothing for long). It lives in the store the hosts already
// share, not in a lock file, which shared file systems do not lock reliably. Times are
// the server's local time, as the table Keyword's are. Every value is a statement
// parameter.
//
// Thread-safety: a connection serves one thread; the table serves every host at once.

#ifndef VANTIQUERY_HOST_STORE_HARVEST_TABLE_H_
#define VANTIQUERY_HOST_STORE_HARVEST_TABLE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/script_value.h"
#include "src/frame/sql_services.h"

namespace vantiquery {

// The statements that create the table when missing.
std::vector<std::u16string> HarvestTableSchema(SqlDialect dialect);

// Takes the lease of `code` for `holder` until `until`, unless another holder's lease is
// unexpired at `now`. Returns whether `holder` holds it. Throws the store's errors.
bool TakeHarvestLease(SqlConnection& connection, std::u16string_view code,
                      std::u16string_view holder, DateTime now, DateTime until);

// Whether a holder other than `holder` has an unexpired lease of `code` at `now`.
bool HarvestLeaseHeldByOther(SqlConnection& connection, std::u16string_view code,
                             std::u16string_view holder, DateTime now);

// Gives `holder`'s lease of `code` back.
void ReleaseHarvestLease(SqlConnection& connection, std::u16string_view code,
                         std::u16string_view holder);

// Records that the index file of `code` holds `keyword`'s results from now on. A harvest
// records it before it writes the file, so that a reader that finds the keyword it
// expects both before and after it read the file knows the file was that keyword's.
void RecordHarvestedKeyword(SqlConnection& connection, std::u16string_view code,
                            std::u16string_view keyword);

// The keyword whose results the index file of `code` holds; nothing when none is
// recorded (an index file from before the table, or none at all).
std::optional<std::u16string> HarvestedKeyword(SqlConnection& connection, std::u16string_view code);

// Whether the index file of `code` may be served as `keyword`'s results: the keyword
// recorded for it is `keyword`, or none is recorded (a file from before the table, or
// none at all). Every reader of an index file asks this one question.
bool IndexFileIsOf(SqlConnection& connection, std::u16string_view code,
                   std::u16string_view keyword);

// The UpdateTime of the first Keyword row of `code`; nothing when there is none.
std::optional<DateTime> KeywordUpdateTime(SqlConnection& connection, std::u16string_view code);

// Sets the UpdateTime of every Keyword row of `code`: a harvest not worth caching gives
// its row back the time it had, so that the next search harvests again.
void SetKeywordUpdateTime(SqlConnection& connection, std::u16string_view code, DateTime time);

// A Keyword row whose code no harvest ever cached: no harvested keyword is recorded for it.
struct UncachedKeyword {
  int32_t id = 0;
  std::u16string keyword;
};

// Up to `limit` rows of Keyword, in the order of their ID from after `after_id`, whose code
// no harvest cached and whose UpdateTime is before `before`.
std::vector<UncachedKeyword> UncachedKeywordsBefore(SqlConnection& connection, DateTime before,
                                                    int32_t after_id, int limit);

// Deletes the Keyword row `id` if its UpdateTime is still before `before` (a search that
// renewed it since keeps it).
void DeleteKeywordRowBefore(SqlConnection& connection, int32_t id, DateTime before);

// Up to `limit` keywords with a cached result that begin with `prefix`, the most searched
// first. Only keywords a harvest cached are offered: a text nobody found anything for is
// never suggested to others.
std::vector<std::u16string> CachedKeywordsStartingWith(SqlConnection& connection,
                                                       std::u16string_view prefix, int limit);

// Deletes the lease rows of codes no harvest cached whose lease ended before `before`.
void DeleteUncachedLeasesBefore(SqlConnection& connection, DateTime before);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_STORE_HARVEST_TABLE_H_
