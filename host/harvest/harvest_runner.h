// HarvestRunner: runs the harvests the planner reserved, each on a thread of its own.
//
// Every engine is fetched within its own limits (EngineLimiter) on a thread of its own;
// the results are aggregated once, when every engine has answered or at the harvest's
// deadline; the keyword's row stays fresh only when the result is worth it
// (harvest_decision.h); the harvest's engine result files are its own until it ends.
//
// Nothing a harvest meets ends the process: whatever it throws is caught at the edge of its
// thread, logged under a reference and counted as the site's fault, and the harvest ends
// as failed. A reservation whose thread cannot start is given back at once.
//
// Thread-safety: Start may be called from every request thread at once.

#ifndef VANTIQUERY_HOST_HARVEST_HARVEST_RUNNER_H_
#define VANTIQUERY_HOST_HARVEST_HARVEST_RUNNER_H_

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "host/harvest/admission.h"
#include "host/harvest/harvest.h"
#include "host/harvest/harvest_planner.h"
#include "host/harvest/housekeeping.h"
#include "host/site/site.h"
#include "src/frame/mutex.h"

namespace vantiquery {

class HarvestRunner {
 public:
  // REQUIRES: `site` and `housekeeping` outlive the runner.
  HarvestRunner(Site& site, Housekeeping& housekeeping);
  // Takes no more harvests and waits for those running to end.
  ~HarvestRunner();

  HarvestRunner(const HarvestRunner&) = delete;  // owns threads
  HarvestRunner& operator=(const HarvestRunner&) = delete;

  // Runs the harvest of `reservation` on a thread of its own; `prior` is the keyword row's
  // update time before the search renewed it (given back when nothing is cached). Returns
  // the harvest; nothing when the site is closing or no thread could start (recorded as
  // the site's fault), the reservation given back either way.
  std::shared_ptr<Harvest> Start(std::unique_ptr<HarvestPlanner::Reservation> reservation,
                                 std::optional<DateTime> prior) EXCLUDES(mutex_);

 private:
  struct Runner {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set as the runner's last act
  };

  // The harvest's work, from its fetches to its result; throws what it meets.
  void Run(Harvest& harvest, std::optional<DateTime> prior);
  // `harvest` ends as failed by `error`, the site's fault, recorded under a reference.
  void Failed(Harvest& harvest, const std::exception_ptr& error);
  // Joins the runners whose harvests have ended.
  void Reap() REQUIRES(mutex_);

  Site& site_;
  Housekeeping& housekeeping_;
  EngineLimiter engines_;

  Mutex mutex_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<Runner> runners_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HARVEST_RUNNER_H_
