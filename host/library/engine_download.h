// One engine's harvest of one keyword, as the server runs it for a search: the library's
// Download on a page of its own, and what came of it, judged from what happened.
//
// The page's HTTP client reports its exchange and its file service reports the engine
// result file Download wrote, with its text; the outcome comes from those facts and from
// the error Download raised, never from the state of the Temp folder afterwards, which
// another harvest may have changed. An error of the site's own (a folder that cannot be
// written, a full disk) is the site's fault, recorded as such and never held against the
// engine.
//
// Thread-safety: safe to call from several threads at once.

#ifndef VANTIQUERY_HOST_LIBRARY_ENGINE_DOWNLOAD_H_
#define VANTIQUERY_HOST_LIBRARY_ENGINE_DOWNLOAD_H_

#include <cstddef>
#include <exception>
#include <string>

#include "host/engines/engine_health.h"
#include "host/site/site.h"

namespace vantiquery {

// Harvests engine `engine` (from 1) for `keyword` into its engine result file on its route
// `route` (from 0), unless the engine is disabled or suspended, and records the outcome in
// the site's engine health. A redirect to an address the engine's blocked_url matches is a
// block; a failure of the route itself (its proxy, its source address) is the route's.
// Never throws: a failure of any kind is an outcome.
HarvestRecord HarvestEngine(Site& site, size_t engine, const std::u16string& keyword,
                            size_t route = 0);

// An engine's harvest that failed with an exception of no expected kind: logged under a
// reference, which is what the record shows.
HarvestRecord InternalFault(const Site& site, size_t engine, const std::exception& error);

// What pages show of a fault of the site's own logged under `reference`.
std::string SiteFaultText(const std::string& reference);

struct EngineRun {
  size_t engine = 0;
  std::string name;
  HarvestRecord record;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_LIBRARY_ENGINE_DOWNLOAD_H_
