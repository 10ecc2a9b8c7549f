#include "host/harvest/search_runner.h"

#include <optional>

#include "host/library/library_calls.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// A waiter's margin over a harvest's deadline, for its aggregation.
constexpr auto kResultMargin = std::chrono::seconds(15);

// Fills `run` from a harvest's result; false when the result is not in time.
bool TakeResult(const Harvest& harvest, SearchRun& run, const HarvestProgress& progress) {
  const std::optional<HarvestResult> result =
      harvest.WaitForResult(harvest.deadline() + kResultMargin);
  if (!result) {
    run.error = "the harvest did not end in time";
    run.status = 503;
    return false;
  }
  run.harvests = result->engines;
  if (progress) {
    for (const EngineRun& engine : run.harvests) progress(engine);
  }
  if (result->kind == HarvestResult::Kind::kFailed) {
    run.error = "nothing was found: " + result->detail;
    run.status = 502;
    return false;
  }
  return true;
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
  // anew; here that second round is taken at once.
  for (int round = 0; round < 2; ++round) {
    HarvestCoordinator::Plan plan = harvests.PlanSearch(run.keyword, anew, client);
    switch (plan.kind) {
      case HarvestCoordinator::Plan::Kind::kBusy:
      case HarvestCoordinator::Plan::Kind::kElsewhere:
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
        if (!TakeResult(*plan.harvest, run, progress)) return run;
        break;
      case HarvestCoordinator::Plan::Kind::kSearch: {
        SearchCall search;
        try {
          std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
          search = CallSearch(site, *page, run.keyword,
                              ScriptValue(static_cast<int32_t>(plan.anew ? 1 : 0)));
        } catch (const ScriptError& error) {
          site.Log("search for " + Utf16ToUtf8(run.keyword) + ": " + error.what());
          run.error = "error " + std::to_string(error.number()) + ": " + error.description();
          run.status = 503;
          return run;
        }
        if (search.decision == SearchDecision::kStoreClosed) {
          run.error = "the keyword store cannot be opened";
          run.status = 503;
          return run;
        }
        if (search.decision == SearchDecision::kHarvestAnew) {
          anew = true;
          continue;
        }
        if (search.decision == SearchDecision::kResults) {
          run.from_cache = true;
          break;
        }
        const std::shared_ptr<Harvest> harvest = harvests.Start(plan, run.keyword);
        if (harvest == nullptr) {
          run.error = "the site is busy: try again in a few seconds";
          run.status = 503;
          run.retry_after = std::chrono::seconds(5);
          return run;
        }
        if (!TakeResult(*harvest, run, progress)) return run;
        break;
      }
    }
    if (std::optional<std::vector<IndexItem>> items = ReadIndexItems(site, run.keyword)) {
      run.items = std::move(*items);
    }
    return run;
  }
  run.error = "the keyword's cache could not be mended";
  run.status = 503;
  return run;
}

}  // namespace vantiquery
