// What one harvest of one engine came to: its outcome, the items it found, how long it took
// and, when it failed, why. The engines' health counts these (engine_health.h); pages and
// the JSON interface name them.
//
// Thread-safety: values and pure functions.

#ifndef VANTIQUERY_HOST_ENGINES_HARVEST_RECORD_H_
#define VANTIQUERY_HOST_ENGINES_HARVEST_RECORD_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace vantiquery {

enum class HarvestOutcome {
  kItems,        // status 200 and at least one item
  kNoItems,      // status 200, nothing the markers could cut
  kFetchFailed,  // no complete answer: name, connection, time-out, size
  kHttpStatus,   // a status other than 200 (but 403 and 429)
  kBlocked,      // 403 or 429
  kErrorPage,    // the page held the profile's error text
  kFault,        // the harvest itself failed (an invalid pattern, an internal error)
  kSuspended,    // not harvested: the engine was suspended
  kThrottled,    // not harvested: the engine's own limits left no room in time
  kSiteFault,    // the site's own fault (a folder, the disk, the store): never the engine's
  kRouteFault,   // the way out failed (a proxy, a source address): the route's, not the engine's
};
inline constexpr size_t kHarvestOutcomes = 11;

// "items", "no items", "fetch failed", "status", "blocked", "error page", "fault",
// "suspended", "throttled", "site fault", "route fault".
const char* OutcomeName(HarvestOutcome outcome);

// Whether an engine answered its harvest as it should: a page, with items or without.
inline bool EngineAnswered(HarvestOutcome outcome) {
  return outcome == HarvestOutcome::kItems || outcome == HarvestOutcome::kNoItems;
}

// What an outcome means, in the site's language: "找到结果", "被搜索引擎拒绝" ...
std::u16string OutcomeText(HarvestOutcome outcome);

struct HarvestRecord {
  HarvestOutcome outcome = HarvestOutcome::kItems;
  int items = 0;
  std::chrono::milliseconds duration{0};
  std::string detail;  // what failed, for the statistics page ("status 503", ...)
  // The route the engine was asked on (its place in the engine's routes, and its name);
  // none when it was not asked.
  std::optional<size_t> route;
  std::string route_name;
  // How long the engine asked to be left alone (its Retry-After), when it did.
  std::chrono::seconds retry_after{0};
};

// Why an engine gave no items in a harvest, for a visitor: OutcomeText, and the record's
// detail after it when there is one.
std::u16string FailureText(const HarvestRecord& record);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENGINES_HARVEST_RECORD_H_
