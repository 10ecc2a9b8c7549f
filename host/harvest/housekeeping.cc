#include "host/harvest/housekeeping.h"

#include <chrono>
#include <string>

#include "host/harvest/harvest_engines.h"
#include "host/harvest/uncached_keywords.h"

namespace vantiquery {
namespace {

// Engine result files this old belong to no harvest in flight on any host of the site.
constexpr auto kStaleEngineFiles = std::chrono::minutes(15);
// How often, at most, a harvest's end writes the engines' figures down.
constexpr auto kBetweenFigureSaves = std::chrono::seconds(60);
// How often the keywords no harvest cached are looked over for forgetting.
constexpr auto kBetweenForgetting = std::chrono::hours(24);

}  // namespace

Housekeeping::Housekeeping(Site& site) : site_(site) {
  if (const size_t swept = SweepStaleEngineFiles(site_, kStaleEngineFiles); swept > 0) {
    site_.Log("removed " + std::to_string(swept) + " engine result files of unfinished harvests");
  }
}

void Housekeeping::AfterHarvest() {
  site_.SaveEngineFigures(kBetweenFigureSaves);
  {
    MutexLock lock(mutex_);
    const SteadyTime now = site_.env().SteadyNow();
    if (closed_ || now < next_forgetting_) return;
    next_forgetting_ = now + kBetweenForgetting;
  }
  if (const size_t forgotten = ForgetUncachedKeywords(site_); forgotten > 0) {
    site_.Log("forgot " + std::to_string(forgotten) +
              " keywords that no harvest cached and nobody searched for lately");
  }
}

void Housekeeping::Close() {
  MutexLock lock(mutex_);
  closed_ = true;
}

}  // namespace vantiquery
