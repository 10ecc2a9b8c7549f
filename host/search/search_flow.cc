#include "host/search/search_flow.h"

#include <utility>
#include <variant>

#include "host/harvest/harvest_decision.h"
#include "host/library/cache_files.h"
#include "host/store/harvest_table.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/search/search_decision.h"

namespace vantiquery {
namespace {

using std::chrono::seconds;

// A waiter's margin over a harvest's deadline, for its aggregation.
constexpr auto kAggregationMargin = seconds(15);
// When a search refused for a busy store or a harvest that could not start may come back.
constexpr seconds kRetrySoon(5);
// How often a search starts over at most: each time, something changed under it (another
// search of the code got in first, another host harvested the keyword).
constexpr int kMostRounds = 8;
// How often a search that reports its progress looks at the engines.
constexpr auto kProgressPoll = std::chrono::milliseconds(50);

SearchStep Refused(int status, seconds retry_after) {
  SearchStep step;
  step.kind = SearchStep::Kind::kRefused;
  step.status = status;
  step.retry_after = retry_after;
  return step;
}

SearchStep OfHarvest(std::shared_ptr<Harvest> harvest, bool joined) {
  SearchStep step;
  step.kind = SearchStep::Kind::kHarvest;
  step.harvest = std::move(harvest);
  step.joined = joined;
  return step;
}

// One search's way through the steps. A copy of it resumes the search on a thread that
// may wait.
class SearchTaker {
 public:
  SearchTaker(Site& site, HarvestCoordinator& harvests, SearchQuestion question)
      : site_(&site),
        harvests_(&harvests),
        question_(std::move(question)),
        code_(KeywordEncode(question_.keyword)),
        anew_(question_.anew),
        wait_until_(WaitUntil()) {}

  SearchStep Take() {
    for (int round = 0; round < kMostRounds; ++round) {
      const HarvestPlanner::Ahead ahead = harvests_->planner().LookAhead(
          question_.keyword, code_, anew_, question_.may_wait, wait_until_);
      switch (ahead.kind) {
        case HarvestPlanner::Ahead::Kind::kClear:
          break;
        case HarvestPlanner::Ahead::Kind::kJoin:
          return OfHarvest(ahead.harvest, true);
        case HarvestPlanner::Ahead::Kind::kBusy:
          return Refused(503, kRetrySoon);
        case HarvestPlanner::Ahead::Kind::kMustWait:
          return MustWait([](SearchTaker& taker) { return taker.Take(); });
      }
      anew_ = ahead.anew;
      std::optional<SearchStep> step = Decide();
      if (step) return std::move(*step);
    }
    return Refused(503, kRetrySoon);
  }

 private:
  // The store's decision for the search, with the connection it was read on.
  struct Read {
    std::unique_ptr<SqlConnection> store;
    SearchDecision decision;
  };

  // The library's decision and what follows from it; nothing when the search starts over.
  std::optional<SearchStep> Decide() {
    std::variant<Read, SearchStep> read = ReadDecision();
    if (SearchStep* failed = std::get_if<SearchStep>(&read)) return std::move(*failed);
    Read& found = std::get<Read>(read);
    if (found.decision.kind != SearchDecision::Kind::kHarvest) return Serve(found);
    if (!question_.may_wait) {
      return MustWait([](SearchTaker& taker) { return taker.AdmitOrTakeAgain(); });
    }
    found.store.reset();
    return Admit();
  }

  // The decision as the store says it now; the step that says why there is none when the
  // store is closed or busy. Throws the store's other errors.
  std::variant<Read, SearchStep> ReadDecision() {
    Read read;
    try {
      read.store = site_->OpenStore();
    } catch (const ScriptError& error) {
      return StoreFailure(error);
    }
    try {
      // A cached file that holds another keyword's results of the code is none of this
      // one's. A table that cannot be read leaves the file as it is.
      try {
        if (!anew_ && !IndexFileIsOf(*read.store, code_, question_.keyword)) anew_ = true;
      } catch (const ScriptError& error) {
        if (error.kind() == ErrorKind::kStoreBusy) throw;
        site_->Log("search for " + Utf16ToUtf8(question_.keyword) +
                   ": whose results the index file holds is not known: " + error.what());
      }
      read.decision = DecideSearch(*read.store, question_.keyword,
                                   ScriptValue(static_cast<int32_t>(anew_ ? 1 : 0)),
                                   ScriptValue(site_->config().site.update_days), site_->Now());
    } catch (const ScriptError& error) {
      if (error.kind() == ErrorKind::kStoreBusy) return BusyStore(error);
      throw;
    }
    return read;
  }

  // Fresh results (or a fresh row without its index file): the row counts a hit and the
  // index file its items.
  SearchStep Serve(Read& read) {
    try {
      RecordSearch(*read.store, read.decision, question_.keyword, site_->Now());
    } catch (const ScriptError& error) {
      if (error.kind() == ErrorKind::kStoreBusy) return BusyStore(error);
      throw;
    }
    read.store.reset();
    std::unique_ptr<Page> page = site_->NewPage(PageKind::kPlain);
    const std::optional<size_t> count =
        CachedItemCount(*page->scripting_context()->server(),
                        Utf8ToUtf16(site_->config().site.index_folder), read.decision.code);
    SearchStep step;
    if (!count) {
      step.kind = SearchStep::Kind::kHarvestAnew;
      return step;
    }
    step.kind = SearchStep::Kind::kResults;
    step.item_count = *count;
    if (const std::optional<DateTime> updated = read.decision.UpdateTime()) {
      step.fresh_until = FreshUntil(*updated, site_->config().site.update_days);
    }
    return step;
  }

  // On a thread that may wait, after a search stopped where it would have waited: a
  // harvest of the keyword that came meanwhile is joined, else the harvest is admitted.
  SearchStep AdmitOrTakeAgain() {
    const HarvestPlanner::Ahead ahead =
        harvests_->planner().LookAhead(question_.keyword, code_, anew_, true, wait_until_);
    if (ahead.kind == HarvestPlanner::Ahead::Kind::kJoin) return OfHarvest(ahead.harvest, true);
    if (ahead.kind != HarvestPlanner::Ahead::Kind::kClear) return Refused(503, kRetrySoon);
    anew_ = ahead.anew;
    if (std::optional<SearchStep> step = Admit()) return std::move(*step);
    return Take();
  }

  // The harvest the search decided on: admitted, the decision read again under the
  // reservation (another search of the keyword may have harvested it while this one
  // waited for its place), the row renewed, and started. Nothing when the search starts
  // over.
  std::optional<SearchStep> Admit() {
    HarvestPlanner& planner = harvests_->planner();
    HarvestPlanner::Admission admission =
        planner.Admit(question_.keyword, code_, question_.client, counted_, wait_until_);
    switch (admission.kind) {
      case HarvestPlanner::Admission::Kind::kReserved:
        break;
      case HarvestPlanner::Admission::Kind::kJoin:
        return OfHarvest(std::move(admission.harvest), true);
      case HarvestPlanner::Admission::Kind::kLookAgain:
        return std::nullopt;
      case HarvestPlanner::Admission::Kind::kHarvestedElsewhere:
        anew_ = false;  // that harvest is this search's
        return std::nullopt;
      case HarvestPlanner::Admission::Kind::kClientLimit:
        return Refused(429, admission.retry_after);
      case HarvestPlanner::Admission::Kind::kBusy:
        return Refused(503, admission.retry_after);
    }
    // A failure from here on drops the reservation, which gives it back.
    if (anew_ && planner.HarvestedJustNow(question_.keyword, code_)) anew_ = false;
    std::variant<Read, SearchStep> read = ReadDecision();
    if (SearchStep* failed = std::get_if<SearchStep>(&read)) return std::move(*failed);
    Read& found = std::get<Read>(read);
    if (found.decision.kind != SearchDecision::Kind::kHarvest) {
      admission.reservation.reset();
      return Serve(found);
    }
    // The row is written only now that the harvest will run: a search refused leaves it
    // as it was.
    try {
      RecordSearch(*found.store, found.decision, question_.keyword, site_->Now());
    } catch (const ScriptError& error) {
      if (error.kind() == ErrorKind::kStoreBusy) return BusyStore(error);
      throw;
    }
    found.store.reset();
    const std::optional<DateTime> prior = found.decision.UpdateTime();
    std::shared_ptr<Harvest> harvest =
        harvests_->runner().Start(std::move(admission.reservation), prior);
    if (harvest == nullptr) {
      RestoreKeywordTime(*site_, code_, prior);
      return Refused(503, kRetrySoon);
    }
    return OfHarvest(std::move(harvest), false);
  }

  // The store that could not be opened: busy, or closed (why is logged).
  SearchStep StoreFailure(const ScriptError& error) {
    if (error.kind() == ErrorKind::kStoreBusy) return BusyStore(error);
    SearchStep closed;
    closed.kind = SearchStep::Kind::kStoreClosed;
    closed.reference =
        site_->LogIncident("the keyword store could not be opened: " + std::string(error.what()));
    return closed;
  }

  // The store held by another writer: waited for where waiting is allowed, else a 503.
  SearchStep BusyStore(const ScriptError& error) {
    if (!question_.may_wait) return MustWait([](SearchTaker& taker) { return taker.Take(); });
    SearchStep step;
    step.kind = SearchStep::Kind::kStoreBusy;
    step.retry_after = kRetrySoon;
    step.reference = site_->LogIncident("search for " + Utf16ToUtf8(question_.keyword) +
                                        ": the keyword store is busy: " + error.what());
    return step;
  }

  // The step that goes on with `then` where waiting is allowed, its waits counted from
  // when it goes on.
  SearchStep MustWait(std::function<SearchStep(SearchTaker&)> then) const {
    SearchTaker resumed = *this;
    resumed.question_.may_wait = true;
    SearchStep step;
    step.kind = SearchStep::Kind::kMustWait;
    step.resume = [resumed, then = std::move(then)]() mutable {
      resumed.wait_until_ = resumed.WaitUntil();
      return then(resumed);
    };
    return step;
  }

  SteadyTime WaitUntil() const {
    return site_->env().SteadyNow() + seconds(site_->config().site.harvest_seconds) +
           kAggregationMargin;
  }

  Site* site_;
  HarvestCoordinator* harvests_;
  SearchQuestion question_;
  std::u16string code_;
  bool anew_;
  SteadyTime wait_until_;
  bool counted_ = false;  // the client's start of a harvest, counted once
};

// Fills `run` from a harvest's result. Returns false when the harvest never ran (the search
// it was reserved for was served from the cache after all): the search is to look again.
bool TakeResult(const Site& site, const Harvest& harvest, SearchRun& run,
                const HarvestProgress& progress) {
  const SteadyTime until = harvest.deadline() + kAggregationMargin;
  const Env& env = site.env();
  std::vector<bool> told;  // by engine, from 0
  if (progress) {
    // Each engine as it ends, until the harvest has its result.
    told.assign(site.engine_count(), false);
    while (!harvest.WaitForResult(env.SteadyNow() + kProgressPoll) && env.SteadyNow() < until) {
      std::vector<EngineRun> ended;
      std::vector<std::string> pending;
      for (size_t engine = 1; engine <= told.size(); ++engine) {
        if (told[engine - 1]) continue;
        if (std::optional<EngineRun> engine_run = harvest.WaitForEngine(engine, env.SteadyNow())) {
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

// Whether the keyword's index file holds its own results as far as the store knows (a
// store that fails leaves the file as it is).
bool IndexFileStillOf(Site& site, const std::u16string& keyword) {
  try {
    std::unique_ptr<SqlConnection> store = site.OpenStore();
    return IndexFileIsOf(*store, KeywordEncode(keyword), keyword);
  } catch (const ScriptError&) {
    return true;
  }
}

}  // namespace

SearchStep TakeSearchStep(Site& site, HarvestCoordinator& harvests,
                          const SearchQuestion& question) {
  return SearchTaker(site, harvests, question).Take();
}

SearchRun RunSearch(Site& site, HarvestCoordinator& harvests, const std::u16string& keyword,
                    bool anew, const std::string& client, const HarvestProgress& progress) {
  SearchRun run;
  run.keyword = FiltrationKeyword(keyword);
  if (run.keyword.empty()) {
    run.error = "the keyword is empty";
    run.status = 400;
    return run;
  }
  SearchQuestion question{run.keyword, anew, client, true};
  // Where a browser is sent on to another round (a search anew, a harvest that ended
  // without running), the round is taken here at once.
  for (int round = 0; round < 3; ++round) {
    SearchStep step;
    try {
      step = TakeSearchStep(site, harvests, question);
    } catch (const ScriptError& error) {
      run.error = "error " + std::to_string(error.number()) + " (reference " +
                  site.LogIncident("search for " + Utf16ToUtf8(run.keyword) + ": " + error.what()) +
                  ")";
      run.status = 503;
      return run;
    }
    switch (step.kind) {
      case SearchStep::Kind::kRefused:
        run.error = step.status == 429 ? "too many searches from this client: try again in "
                                       : "the site is busy: try again in ";
        run.error += std::to_string(step.retry_after.count()) + " seconds";
        run.status = step.status;
        run.retry_after = step.retry_after;
        return run;
      case SearchStep::Kind::kStoreClosed:
        run.error = "the keyword store cannot be opened (reference " + step.reference + ")";
        run.status = 503;
        return run;
      case SearchStep::Kind::kStoreBusy:
      case SearchStep::Kind::kMustWait:  // not asked for: this search may wait
        run.error = "the keyword store is busy: try again in " +
                    std::to_string(kRetrySoon.count()) + " seconds" +
                    (step.reference.empty() ? "" : " (reference " + step.reference + ")");
        run.status = 503;
        run.retry_after = kRetrySoon;
        return run;
      case SearchStep::Kind::kHarvestAnew:
        question.anew = true;
        continue;
      case SearchStep::Kind::kResults: {
        // The file is read between two looks at whose results it holds: a harvest of
        // another keyword with the same code records its keyword before it writes.
        std::optional<std::vector<IndexItem>> items = ReadIndexItems(site, run.keyword);
        if (!IndexFileStillOf(site, run.keyword)) {
          question.anew = true;
          continue;
        }
        run.from_cache = true;
        if (items) run.items = std::move(*items);
        return run;
      }
      case SearchStep::Kind::kHarvest:
        if (TakeResult(site, *step.harvest, run, progress)) return run;
        question.anew = false;
        continue;
    }
  }
  run.error = "the keyword's cache could not be mended";
  run.status = 503;
  return run;
}

}  // namespace vantiquery
