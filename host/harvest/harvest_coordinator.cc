#include "host/harvest/harvest_coordinator.h"

namespace vantiquery {

HarvestCoordinator::HarvestCoordinator(Site& site)
    : site_(site),
      tokens_(site.harvest_key()),
      answers_(site),
      leases_(site),
      planner_(site, leases_, answers_),
      housekeeping_(site),
      runner_(site, housekeeping_) {}

HarvestCoordinator::~HarvestCoordinator() { housekeeping_.Close(); }

std::chrono::seconds HarvestCoordinator::token_lifetime() const {
  return std::chrono::seconds(site_.config().site.harvest_seconds) + kHarvestLeaseMargin;
}

}  // namespace vantiquery
