#include "host/harvest/search_runner.h"

#include <optional>

#include "host/library/library_calls.h"
#include "host/site/harvest_table.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// A waiter's margin over a harvest's deadline, for its aggregation.
constexpr auto kResultMargin = std::chrono::seconds(15);
// How often a search that reports its progress looks at the engines.
constexpr auto kProgressPoll = std::chrono::milliseconds(50);

// Fills `run` from a harvest's result. Returns false when the harvest never ran (the
// search it was reserved for was served from the cache after all): the search is to look
// again.
bool TakeResult(const Site& site, const Harvest& harvest, SearchRun& run,
                const HarvestProgress& progress) {
  const SteadyTime until = harvest.deadline() + kResultMargin;
  std::vector<bool> told;  // by engine, from 0
  if (progress) {
    // Each engine as it ends, until the harvest has its result.
    told.assign(site.engine_count(), false);
    while (!harvest.WaitForResult(std::chrono::steady_clock::now() + kProgressPoll) &&
           std::chrono::steady_clock::now() < until) {
      std::vector<EngineRun> ended;
      std::vector<std::string> pending;
      for (size_t engine = 1; engine <= told.size(); ++engine) {
        if (told[engine - 1]) continue;
        if (std::optional<EngineRun> engine_run =
                harvest.WaitForEngine(engine, std::chrono::steady_clock::now())) {
          ended.push_back(std::move(*engine_run));
          told[engine - 1] = true;
        } else {
          pending.push_back(site.config().engines[engine - 1].name);
        }
      }
      for (const EngineRun& engine_run : ended) progress(engine_run, pending);
    }
  }
  const std::optional<HarvestResult> result = harvest.WaitForResult(until);
  if (!result) {
    run.error = "the harvest did not end in time";
    run.status = 503;
    return true;
  }
  if (result->kind == HarvestResult::Kind::kNotStarted) return false;
  run.harvests = result->engines;
  run.items = result->items;
  if (progress) {
    for (const EngineRun& engine : run.harvests) {
      if (engine.engine >= 1 && engine.engine <= told.size() && !told[engine.engine - 1]) {
        progress(engine, {});
      }
    }
  }
  if (result->kind == HarvestResult::Kind::kFailed) {
    run.error = "nothing was found: " + result->detail;
    run.status = 502;
  }
  return true;
}

// Whether the keyword's index file holds its own results, as far as the store knows (a
// store that fails, or knows no keyword for the code, leaves the file as it is).
bool HoldsResultsOf(Site& site, const std::u16string& keyword) {
  try {
    std::unique_ptr<SqlConnection> store = site.OpenStore();
    const std::optional<std::u16string> harvested =
        HarvestedKeyword(*store, KeywordEncode(keyword));
    return !harvested || *harvested == keyword;
  } catch (const ScriptError&) {
    return true;
  }
}

}  // namespace

SearchRun RunSearch(Site& site, HarvestCoordinator& harvests, const std::u16string& keyword,
                    bool anew, const std::string& client, const HarvestProgress& progress) {
  SearchRun run;
  run.keyword = FiltrationKeyword(keyword);
  if (run.keyword.empty()) {
    run.error = "the keyword is empty";
    run.status = 400;
    return run;
  }
  // A fresh row whose index file is missing or too small sends a browser back to harvest
  // anew; here that second round is taken at once. So is a cached file found to hold
  // another keyword's results.
  for (int round = 0; round < 3; ++round) {
    HarvestCoordinator::Plan plan = harvests.PlanSearch(run.keyword, anew, client, true);
    switch (plan.kind) {
      case HarvestCoordinator::Plan::Kind::kBusy:
      case HarvestCoordinator::Plan::Kind::kElsewhere:
      case HarvestCoordinator::Plan::Kind::kMustWait:  // not asked for: this plan may wait
        run.error = "the site is busy: try again in " + std::to_string(plan.retry_after.count()) +
                    " seconds";
        run.status = 503;
        run.retry_after = plan.retry_after;
        return run;
      case HarvestCoordinator::Plan::Kind::kClientLimit:
        run.error = "too many searches from this client: try again in " +
                    std::to_string(plan.retry_after.count()) + " seconds";
        run.status = 429;
        run.retry_after = plan.retry_after;
        return run;
      case HarvestCoordinator::Plan::Kind::kJoin:
        if (TakeResult(site, *plan.harvest, run, progress)) return run;
        anew = false;
        continue;
      case HarvestCoordinator::Plan::Kind::kSearch:
        break;
    }
    SearchCall search;
    try {
      std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
      search = CallSearch(site, *page, run.keyword,
                          ScriptValue(static_cast<int32_t>(plan.anew ? 1 : 0)));
    } catch (const ScriptError& error) {
      run.error = "error " + std::to_string(error.number()) + " (reference " +
                  site.LogIncident("search for " + Utf16ToUtf8(run.keyword) + ": " + error.what()) +
                  ")";
      run.status = 503;
      return run;
    }
    switch (search.decision) {
      case SearchDecision::kStoreClosed:
        run.error = "the keyword store cannot be opened (reference " + site.LogStoreFailure() + ")";
        run.status = 503;
        return run;
      case SearchDecision::kHarvestAnew:
        anew = true;
        continue;
      case SearchDecision::kResults: {
        // The file is read between two looks at whose results it holds: a harvest of
        // another keyword with the same code records its keyword before it writes.
        std::optional<std::vector<IndexItem>> items = ReadIndexItems(site, run.keyword);
        if (!HoldsResultsOf(site, run.keyword)) {
          anew = true;
          continue;
        }
        run.from_cache = true;
        if (items) run.items = std::move(*items);
        return run;
      }
      case SearchDecision::kHarvest:
        break;
    }
    const std::shared_ptr<Harvest> harvest = harvests.Start(plan, run.keyword);
    if (harvest == nullptr) {
      run.error = "the site is busy: try again in a few seconds";
      run.status = 503;
      run.retry_after = std::chrono::seconds(5);
      return run;
    }
    if (TakeResult(site, *harvest, run, progress)) return run;
    anew = false;
  }
  run.error = "the keyword's cache could not be mended";
  run.status = 503;
  return run;
}

}  // namespace vantiquery
