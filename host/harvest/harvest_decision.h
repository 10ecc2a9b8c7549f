// What a harvest's engine runs make of its keyword's cache.
//
// A harvest in which no engine answered caches nothing: the keyword's row gets back the time
// it had before. One in which most engines failed keeps an earlier result of the keyword
// with more items, or is aggregated and fresh for partial_fresh_minutes only. Any other is
// aggregated and fresh for update_days.
//
// Faults of the site's own (a folder, the disk, the store) are recorded as the site's,
// never as an engine's.

#ifndef VANTIQUERY_HOST_HARVEST_HARVEST_DECISION_H_
#define VANTIQUERY_HOST_HARVEST_HARVEST_DECISION_H_

#include <optional>
#include <string>
#include <vector>

#include "host/harvest/harvest.h"
#include "host/site/site.h"
#include "src/frame/script_value.h"

namespace vantiquery {

// Logs a fault of the site's own under a reference and counts it on the statistics page;
// what pages show of it (SiteFaultText), which holds no path or statement.
std::string RecordSiteFault(Site& site, const std::string& reason);

// Gives the row of `code` back the update time it had before a harvest that caches
// nothing, when that was fresh; otherwise (a stale row, one the search made) dates it
// stale from now on, which is also when it was last searched for.
void RestoreKeywordTime(Site& site, const std::u16string& code, std::optional<DateTime> prior);

// Decides on `runs`, the engines of `harvest`, and aggregates them when that is worth it
// (the library's Polymerizer, while the harvest still owns the code's files). `prior` is
// the keyword row's update time before the search renewed it.
HarvestResult DecideHarvest(Site& site, const Harvest& harvest, const std::vector<EngineRun>& runs,
                            std::optional<DateTime> prior);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HARVEST_DECISION_H_
