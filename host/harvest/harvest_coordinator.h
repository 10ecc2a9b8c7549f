// HarvestCoordinator: the server's harvests on this host, one at a time per keyword code,
// in four parts:
//
//   HarvestPlanner  the harvests by code, and what a search is let start (harvest_planner.h)
//   LeaseStore      the keyword store's leases, so that hosts sharing it harvest a keyword
//                   once (lease_store.h)
//   HarvestRunner   the reserved harvests run on threads of their own (harvest_runner.h)
//   Housekeeping    what the harvests leave to be done now and then (housekeeping.h)
//
// besides the signed tokens of the harvest pages. A search goes through them as
// host/search/search_flow.h says.
//
// Thread-safety: safe to call from every request thread at once.

#ifndef VANTIQUERY_HOST_HARVEST_HARVEST_COORDINATOR_H_
#define VANTIQUERY_HOST_HARVEST_HARVEST_COORDINATOR_H_

#include <chrono>
#include <memory>
#include <string_view>

#include "host/harvest/harvest.h"
#include "host/harvest/harvest_planner.h"
#include "host/harvest/harvest_runner.h"
#include "host/harvest/harvest_token.h"
#include "host/harvest/housekeeping.h"
#include "host/harvest/lease_store.h"
#include "host/site/site.h"

namespace vantiquery {

class HarvestCoordinator {
 public:
  // `begins` is told the code of each harvest that begins here. REQUIRES: `site` outlives
  // the coordinator.
  explicit HarvestCoordinator(Site& site, HarvestPlanner::HarvestBegins begins = {});
  // Takes no more harvests and waits for those in flight to end.
  ~HarvestCoordinator();

  HarvestCoordinator(const HarvestCoordinator&) = delete;  // owns threads
  HarvestCoordinator& operator=(const HarvestCoordinator&) = delete;

  HarvestPlanner& planner() { return planner_; }
  HarvestRunner& runner() { return runner_; }
  LeaseStore& leases() { return leases_; }

  // The harvest of `code` in flight on this host, else the last one that ended here
  // lately; nothing when there is neither.
  std::shared_ptr<Harvest> Find(std::u16string_view code) const { return planner_.Find(code); }

  const HarvestTokens& tokens() const { return tokens_; }

  // How long a harvest token lasts: the harvest's own time and some for its pages.
  std::chrono::seconds token_lifetime() const;

 private:
  Site& site_;
  const HarvestTokens tokens_;
  LeaseStore leases_;
  HarvestPlanner planner_;
  Housekeeping housekeeping_;
  // Last, so that it ends (waiting for the harvests in flight) before the parts they use.
  HarvestRunner runner_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HARVEST_COORDINATOR_H_
