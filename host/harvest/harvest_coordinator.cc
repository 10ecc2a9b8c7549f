#include "host/harvest/harvest_coordinator.h"

#include <utility>

namespace vantiquery {

HarvestCoordinator::HarvestCoordinator(Site& site, HarvestPlanner::HarvestBegins begins)
    : site_(site),
      tokens_(site.harvest_key()),
      leases_(site),
      planner_(site, leases_, std::move(begins)),
      housekeeping_(site),
      runner_(site, housekeeping_) {}

HarvestCoordinator::~HarvestCoordinator() { housekeeping_.Close(); }

std::chrono::seconds HarvestCoordinator::token_lifetime() const {
  return std::chrono::seconds(site_.config().site.harvest_seconds) + kHarvestLeaseMargin;
}

}  // namespace vantiquery
