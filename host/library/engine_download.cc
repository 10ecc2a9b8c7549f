/*
 * Runs one engine's download for a keyword and turns whatever happened into a HarvestRecord.
 * HarvestEngine makes a page whose callbacks store the HTTP exchange and the written file in
 * PageFacts, calls Download on it, and lets Classify judge those facts. Script errors and standard
 * exceptions become fault records instead of leaving the download step. A harvest that got as far
 * as the download is then timed, given its route and reported to the site's health, which is asked
 * before the next one whether the engine is suspended.
 */
#include "host/library/engine_download.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "host/library/library_calls.h"
#include "host/server/time_format.h"
#include "src/frame/mutex.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/pcre2_regex.h"
#include "src/platform/pugixml_document.h"

namespace vantiquery {
namespace {

// What the harvest's page reported, from whichever thread its objects ran on.
struct PageFacts {
  // Guards both facts, since the callbacks and the final reading may be on different threads.
  Mutex mutex;
  std::optional<HttpExchange> exchange GUARDED_BY(mutex);  // the last one counts
  std::optional<WrittenFile> file GUARDED_BY(mutex);
};

// Whether an address the exchange was led to by a redirect matches the engine's
// blocked_url: the engine sent the site to its verification page.
bool RedirectedToBlockPage(const HttpExchange& exchange, const EngineConfig& engine) {
  // The first visited address is the one asked for, so fewer than two entries means no redirect.
  // The loop starts at 1 for the same reason: a pattern that also matches the engine's normal
  // search address does not count as a block.
  if (engine.blocked_url.empty() || exchange.visited.size() < 2) return false;
  const std::shared_ptr<const Regex> pattern =
      MakePcre2RegexEngine()->Compile(Utf8ToUtf16(engine.blocked_url));
  for (size_t i = 1; i < exchange.visited.size(); ++i) {
    if (pattern->Finds(exchange.visited[i])) return true;
  }
  return false;
}

// The first matching test decides, so the order matters. A route fault comes before all else, so
// that the engine is not blamed for it. The redirect test comes before the status test because a
// verification page may well answer 200: such an exchange is kBlocked even if a file was written.
HarvestRecord Classify(const std::optional<HttpExchange>& exchange,
                       const std::optional<WrittenFile>& file, const EngineConfig& engine,
                       std::chrono::system_clock::time_point now) {
  HarvestRecord record;
  if (exchange && exchange->route_fault) {
    record.outcome = HarvestOutcome::kRouteFault;
    record.detail = exchange->error;
  } else if (exchange && RedirectedToBlockPage(*exchange, engine)) {
    record.outcome = HarvestOutcome::kBlocked;
    record.detail = "redirected to " + Utf16ToUtf8(exchange->visited.back());
  } else if (exchange && exchange->error_number != 0) {
    // Out of memory is the host's state (its receiving budget spent), not the engine's.
    record.outcome = exchange->error_number == kOutOfMemory ? HarvestOutcome::kSiteFault
                                                            : HarvestOutcome::kFetchFailed;
    record.detail = exchange->error;
  } else if (exchange && exchange->status && *exchange->status != kHttpStatusOk) {
    const int status = *exchange->status;
    record.outcome =
        status == 403 || status == 429 ? HarvestOutcome::kBlocked : HarvestOutcome::kHttpStatus;
    record.detail = "status " + std::to_string(status);
    // Only a blocked engine gets a wait from its answer; a Retry-After of 200000 seconds is cut to
    // 86400, and status 500 leaves the field at its default.
    if (record.outcome == HarvestOutcome::kBlocked)
      record.retry_after = std::min(RetryAfterSeconds(Utf16ToUtf8(exchange->retry_after), now),
                                    std::chrono::seconds(86400));  // at most a day
  } else if (!exchange) {
    record.outcome = HarvestOutcome::kFetchFailed;
    record.detail = "no request was made (the address is not usable)";
  } else if (!file) {
    // Download returns without writing only when the page holds the engine's error text.
    record.outcome = HarvestOutcome::kErrorPage;
    record.detail = "the page holds the engine's error text";
  } else {
    // A text whose items cannot be counted is taken as 0 items and so ends as kNoItems, not as a
    // fault.
    record.items = static_cast<int>(ListItemCount(file->text).value_or(0));
    record.outcome = record.items > 0 ? HarvestOutcome::kItems : HarvestOutcome::kNoItems;
    record.detail = std::to_string(record.items) + " items";
  }
  return record;
}

HarvestRecord Fault(HarvestOutcome outcome, std::string detail) {
  // Filled by position, so a change to the order of HarvestRecord's fields has to be followed
  // here.
  return HarvestRecord{outcome, 0, {}, std::move(detail)};
}

}  // namespace

// The exception's text goes to the incident log only; the record carries the reference to find it
// by.
HarvestRecord InternalFault(const Site& site, size_t engine, const std::exception& error) {
  return Fault(HarvestOutcome::kFault,
               "internal error (reference " +
                   site.LogIncident("harvest of engine " + std::to_string(engine) +
                                    ": internal error: " + error.what()) +
                   ")");
}

std::string SiteFaultText(const std::string& reference) { return "编号 " + reference; }

HarvestRecord HarvestEngine(Site& site, size_t engine, const std::u16string& keyword,
                            size_t route) {
  const auto now = site.env().WallNow();
  // Engines count from 1 while the configuration's list counts from 0. This test has to precede
  // the lookup below, and nothing is recorded in the health, as there is no such engine.
  if (engine < 1 || engine > site.engine_count()) {
    return Fault(HarvestOutcome::kFault, "no engine " + std::to_string(engine));
  }
  const EngineConfig& config = site.config().engines[engine - 1];
  // A route past the end falls back to the last one: with three routes, 5 becomes 2. The engine
  // needs at least one route, as size() - 1 would wrap on an empty list.
  route = std::min(route, config.routes.size() - 1);
  if (!config.enabled) {
    return Fault(HarvestOutcome::kSuspended, "disabled in the configuration");
  }
  // A suspended engine is not contacted, but the refusal is still recorded in the health, unlike
  // that of a disabled engine above.
  if (std::optional<std::string> reason = site.health().Suspension(engine, now)) {
    HarvestRecord record = Fault(HarvestOutcome::kSuspended, *reason);
    site.health().Record(engine, record, now);
    return record;
  }

  // Declared outside the try block so that it outlives the page, whose callbacks hold references
  // to it.
  PageFacts facts;
  const auto started = site.env().SteadyNow();
  HarvestRecord record;
  try {
    std::unique_ptr<Page> page = site.NewPage(
        PageKind::kHarvest,
        [&facts](const HttpExchange& exchange) {
          MutexLock lock(facts.mutex);
          facts.exchange = exchange;
        },
        [&facts](const WrittenFile& file) {
          MutexLock lock(facts.mutex);
          facts.file = file;
        },
        {}, EngineRoute{engine, route});
    // The inner try lets a route fault go on to Classify, which reads it from the stored exchange.
    // Any other script error goes to the outer handler, and the facts gathered so far are not
    // classified.
    try {
      CallDownload(site, *page, engine, keyword, EngineRoute{engine, route});
    } catch (const ScriptError& error) {
      // A failed fetch raises its error through Download: the route's fault is told apart.
      if (error.kind() != ErrorKind::kRouteFault) throw;
    }
    MutexLock lock(facts.mutex);
    // The clock is read again because a Retry-After can be a date: measured from the start of the
    // harvest, the wait would come out too long by the time the fetch took.
    record = Classify(facts.exchange, facts.file, config, site.env().WallNow());
  } catch (const ScriptError& error) {
    const std::string reference =
        site.LogIncident("harvest of engine " + std::to_string(engine) + ": " + error.what());
    // Both cases are logged under the same reference; the outcome tells whether the site's own
    // state or the harvest is to blame.
    if (error.IsSiteFault()) {
      record = Fault(HarvestOutcome::kSiteFault, SiteFaultText(reference));
    } else {
      record = Fault(HarvestOutcome::kFault,
                     "error " + std::to_string(error.number()) + " (reference " + reference + ")");
    }
  } catch (const std::exception& error) {
    record = InternalFault(site, engine, error);
  }
  // Set after the handlers so that failed harvests carry their duration and route too. The steady
  // clock keeps the duration right when the wall clock is changed meanwhile.
  record.duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(site.env().SteadyNow() - started);
  record.route = route;
  record.route_name = config.routes[route].name;
  site.health().Record(engine, record, site.env().WallNow());
  // An engine that did not answer as it should goes to the error log (its faults and the
  // site's are logged where they were caught, with their references).
  if (record.outcome == HarvestOutcome::kFetchFailed ||
      record.outcome == HarvestOutcome::kHttpStatus || record.outcome == HarvestOutcome::kBlocked ||
      record.outcome == HarvestOutcome::kErrorPage ||
      record.outcome == HarvestOutcome::kRouteFault) {
    site.Log("engine " + std::to_string(engine) + " (" + config.name + ") for " +
             Utf16ToUtf8(keyword) + " on " + record.route_name + ": " +
             OutcomeName(record.outcome) + ": " + record.detail + " after " +
             std::to_string(record.duration.count()) + " ms");
  }
  return record;
}

}  // namespace vantiquery
