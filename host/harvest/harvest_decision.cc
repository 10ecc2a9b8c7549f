#include "host/harvest/harvest_decision.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "host/library/cache_files.h"
#include "host/library/library_calls.h"
#include "host/store/harvest_table.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/search/search_decision.h"

namespace vantiquery {

std::string RecordSiteFault(Site& site, const std::string& reason) {
  const std::string shown = SiteFaultText(site.LogIncident("site fault: " + reason));
  site.health().RecordSiteFault(shown, site.env().WallNow());
  return shown;
}

void RestoreKeywordTime(Site& site, const std::u16string& code, std::optional<DateTime> prior) {
  // A row that was fresh keeps its time. Any other is dated stale from now on, a second
  // before its freshness would end: the next search harvests, and the row still tells
  // when it was last searched for (ForgetUncachedKeywords).
  const DateTime now = site.Now();
  const double update_days = site.config().site.update_days;
  const DateTime time = prior && IsFresh(*prior, now, update_days)
                            ? *prior
                            : DaysBefore(now, update_days + 1 / kSecondsPerDay);
  try {
    std::unique_ptr<SqlConnection> store = site.OpenStore();
    SetKeywordUpdateTime(*store, code, time);
  } catch (const ScriptError& error) {
    RecordSiteFault(site, std::string("giving the keyword's row its time back: ") + error.what());
  }
}

namespace {

// An engine whose page parsed to no items while others found items for the keyword: a run
// of such harvests says its layout may have changed, which the operator is told once.
void NoteLayouts(Site& site, const Harvest& harvest, const std::vector<EngineRun>& runs) {
  for (const EngineRun& run : runs) {
    if (run.record.outcome != HarvestOutcome::kNoItems) continue;
    const bool others_found = std::any_of(runs.begin(), runs.end(), [&run](const EngineRun& other) {
      return other.engine != run.engine && other.record.outcome == HarvestOutcome::kItems;
    });
    if (!others_found ||
        !site.health().RecordNoItemsWhileOthersFound(run.engine, Utf16ToUtf8(harvest.keyword()))) {
      continue;
    }
    site.Log("engine " + std::to_string(run.engine) + " (" + run.name +
             "): its page parsed to no items " +
             std::to_string(site.config().health.no_items_alarm) +
             " times in a row while other engines found items (the last for " +
             Utf16ToUtf8(harvest.keyword()) +
             "): its layout may have changed; try it on the admin engine test page");
  }
}

}  // namespace

HarvestResult DecideHarvest(Site& site, const Harvest& harvest, const std::vector<EngineRun>& runs,
                            std::optional<DateTime> prior) {
  HarvestResult result;
  result.engines = runs;
  const std::u16string& keyword = harvest.keyword();
  size_t answered = 0;
  size_t enabled = 0;  // the engines the site harvests: a switched-off one is no failure
  size_t new_items = 0;
  std::string site_fault;
  for (const EngineRun& run : runs) {
    if (site.config().engines[run.engine - 1].enabled) ++enabled;
    if (EngineAnswered(run.record.outcome)) {
      ++answered;
      new_items += static_cast<size_t>(std::max(run.record.items, 0));
    }
    if (run.record.outcome == HarvestOutcome::kSiteFault && site_fault.empty()) {
      site_fault = run.record.detail;
    }
  }
  NoteLayouts(site, harvest, runs);
  if (answered == 0) {
    result.kind = HarvestResult::Kind::kFailed;
    result.detail = site_fault.empty() ? "no engine answered" : "the site failed: " + site_fault;
    result.site_fault = !site_fault.empty();
    RestoreKeywordTime(site, harvest.code(), prior);
    return result;
  }
  const bool mostly_failed = answered * 2 < enabled;
  if (mostly_failed) {
    // An earlier result of this keyword with more items than these engines brought stays.
    const std::optional<std::vector<IndexItem>> earlier = ReadIndexItems(site, keyword);
    if (earlier && earlier->size() > new_items) {
      bool same_keyword = true;
      try {
        std::unique_ptr<SqlConnection> store = site.OpenStore();
        same_keyword = IndexFileIsOf(*store, harvest.code(), keyword);
      } catch (const ScriptError&) {
      }
      if (same_keyword) {
        result.kind = HarvestResult::Kind::kKeptEarlier;
        result.item_count = earlier->size();
        result.items = *earlier;
        RestoreKeywordTime(site, harvest.code(), prior);
        return result;
      }
    }
  }
  try {
    // The keyword is recorded before its file is written: a reader never takes another
    // keyword's file for this one's (at worst it harvests once more).
    try {
      std::unique_ptr<SqlConnection> store = site.OpenStore();
      RecordHarvestedKeyword(*store, harvest.code(), keyword);
    } catch (const ScriptError& error) {
      RecordSiteFault(site, std::string("recording the harvested keyword: ") + error.what());
    }
    std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
    Aggregation aggregation = CallPolymerizer(site, *page, keyword);
    result.item_count = aggregation.item_count;
    result.items = std::move(aggregation.items);
  } catch (const ScriptError& error) {
    result.kind = HarvestResult::Kind::kFailed;
    const std::string what = "aggregation for " + Utf16ToUtf8(keyword) + ": " + error.what();
    result.site_fault = error.IsSiteFault();
    result.detail = result.site_fault
                        ? RecordSiteFault(site, what)
                        : "the aggregation failed (reference " + site.LogIncident(what) + ")";
    RestoreKeywordTime(site, harvest.code(), prior);
    return result;
  }
  result.kind = mostly_failed ? HarvestResult::Kind::kPartial : HarvestResult::Kind::kCached;
  if (mostly_failed) {
    // Fresh for a short time only: the row is dated as if harvested that long before the
    // end of the keyword's freshness.
    const SiteConfig& config = site.config();
    const double fresh_for_days = config.harvest.partial_fresh_minutes * 60.0 / kSecondsPerDay;
    const DateTime dated = DaysBefore(site.Now(), config.site.update_days - fresh_for_days);
    try {
      std::unique_ptr<SqlConnection> store = site.OpenStore();
      SetKeywordUpdateTime(*store, harvest.code(), dated);
    } catch (const ScriptError& error) {
      RecordSiteFault(site, std::string("dating a partial harvest: ") + error.what());
    }
  }
  return result;
}

}  // namespace vantiquery
