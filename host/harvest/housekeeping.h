// Housekeeping: what the site's harvests leave to be done now and then.
//
//   at the start      the engine result files a host that stopped in the middle of a
//                     harvest left in the Temp folder are removed
//   after a harvest   the engines' figures are written down (at most once a minute), and
//                     once a day the keywords no harvest cached are forgotten
//                     (uncached_keywords.h)
//
// Thread-safety: AfterHarvest and Close may be called from every thread at once.

#ifndef VANTIQUERY_HOST_HARVEST_HOUSEKEEPING_H_
#define VANTIQUERY_HOST_HARVEST_HOUSEKEEPING_H_

#include "host/base/env.h"
#include "host/site/site.h"
#include "src/frame/mutex.h"

namespace vantiquery {

class Housekeeping {
 public:
  // Sweeps what stopped harvests left. REQUIRES: `site` outlives the object.
  explicit Housekeeping(Site& site);

  Housekeeping(const Housekeeping&) = delete;  // one schedule per site
  Housekeeping& operator=(const Housekeeping&) = delete;

  // What is due after a harvest ended.
  void AfterHarvest() EXCLUDES(mutex_);

  // The site is closing: nothing long is started from now on.
  void Close() EXCLUDES(mutex_);

 private:
  Site& site_;
  Mutex mutex_;
  bool closed_ GUARDED_BY(mutex_) = false;
  // When a harvest next forgets the keywords no harvest cached (the first one does).
  SteadyTime next_forgetting_ GUARDED_BY(mutex_) = SteadyTime::min();
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HOUSEKEEPING_H_
