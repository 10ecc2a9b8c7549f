// One engine's part in a harvest: its fetch within the engine's own limits, and the engine
// result files a harvest of a keyword code owns while it runs.

#ifndef VANTIQUERY_HOST_HARVEST_HARVEST_ENGINES_H_
#define VANTIQUERY_HOST_HARVEST_HARVEST_ENGINES_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "host/harvest/admission.h"
#include "host/harvest/harvest.h"
#include "host/site/site.h"

namespace vantiquery {

// Fetches engine `engine` (numbered from 1) for `harvest`: a switched-off or suspended
// engine is not asked; one whose limits leave no room until shortly before the harvest's
// deadline is left out as throttled; anything thrown is the engine's internal fault, never
// the process's end.
EngineRun FetchEngineForHarvest(Site& site, EngineLimiter& limits, const Harvest& harvest,
                                size_t engine);

// Removes the engine result files of `keyword`'s code; a failure is the site's fault.
void RemoveHarvestEngineFiles(Site& site, const std::u16string& keyword);

// Removes the engine result files in the site's Temp folder last written more than
// `older_than` ago: a harvest removes its own as it ends, so these are left by a host that
// stopped in the middle of one (no harvest, on any host of the site, runs that long).
// The number removed.
size_t SweepStaleEngineFiles(Site& site, std::chrono::seconds older_than);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HARVEST_ENGINES_H_
