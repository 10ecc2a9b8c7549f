#include "host/harvest/uncached_keywords.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/harvest/harvest_decision.h"
#include "host/library/cache_files.h"
#include "host/store/harvest_table.h"
#include "src/frame/script_error.h"

namespace vantiquery {
namespace {

constexpr int kRowsAtOnce = 500;

}  // namespace

size_t ForgetUncachedKeywords(Site& site) {
  const SiteConfig& config = site.config();
  if (!config.harvest.forget_uncached_days) return 0;
  // A row dated before this was last searched forget_uncached_days ago: its date is its
  // last search less update_days.
  const DateTime before =
      DaysBefore(site.Now(), config.site.update_days + *config.harvest.forget_uncached_days);
  size_t forgotten = 0;
  try {
    std::unique_ptr<SqlConnection> store = site.OpenStore();
    int32_t after_id = 0;
    for (;;) {
      const std::vector<UncachedKeyword> rows =
          UncachedKeywordsBefore(*store, before, after_id, kRowsAtOnce);
      for (const UncachedKeyword& row : rows) {
        after_id = row.id;
        // An index file from before the harvested keyword was recorded is a cached result.
        std::error_code error;
        if (std::filesystem::exists(KeywordIndexFile(config, row.keyword), error) || error) {
          continue;
        }
        DeleteKeywordRowBefore(*store, row.id, before);
        ++forgotten;
      }
      if (rows.size() < static_cast<size_t>(kRowsAtOnce)) break;
    }
    DeleteUncachedLeasesBefore(*store, before);
  } catch (const ScriptError& error) {
    RecordSiteFault(site, std::string("forgetting keywords no harvest cached: ") + error.what());
  }
  return forgotten;
}

}  // namespace vantiquery
