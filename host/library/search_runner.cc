#include "host/library/search_runner.h"

#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "host/library/library_calls.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/mutex.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/platform/pugixml_document.h"

namespace vantiquery {
namespace {

// What tells one version of a file from the next: a file is replaced whole (written
// beside and renamed into place), so a new version is a new file; its write time tells
// it too.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  timespec written{};
  bool operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode &&
           written.tv_sec == other.written.tv_sec && written.tv_nsec == other.written.tv_nsec;
  }
};

std::optional<FileVersion> VersionOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileVersion{info.st_dev, info.st_ino, info.st_mtim};
}

// The items of the engine result file at `path` when the harvest wrote it, or nothing
// when it wrote none: the page was taken for an error page, and an earlier file (`before`,
// one no aggregation took yet) stays as it was.
std::optional<int> EngineFileItems(const std::string& path,
                                   const std::optional<FileVersion>& before) {
  const std::optional<FileVersion> after = VersionOf(path);
  if (!after || after == before) return std::nullopt;
  std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    return static_cast<int>(LoadList(*document, path).ChildCount());
  } catch (const ScriptError&) {
    return 0;  // taken by an aggregation while it was being read
  }
}

HarvestRecord Classify(const std::optional<HttpExchange>& exchange, std::optional<int> items) {
  HarvestRecord record;
  if (exchange && exchange->error_number != 0) {
    record.outcome = HarvestOutcome::kFetchFailed;
    record.detail = exchange->error;
  } else if (exchange && exchange->status && *exchange->status != kHttpStatusOk) {
    const int status = *exchange->status;
    record.outcome =
        status == 403 || status == 429 ? HarvestOutcome::kBlocked : HarvestOutcome::kHttpStatus;
    record.detail = "status " + std::to_string(status);
  } else if (!exchange) {
    record.outcome = HarvestOutcome::kFetchFailed;
    record.detail = "no request was made (the address is not usable)";
  } else if (!items) {
    record.outcome = HarvestOutcome::kErrorPage;
    record.detail = "the page holds the engine's error text";
  } else {
    record.items = *items;
    record.outcome = *items > 0 ? HarvestOutcome::kItems : HarvestOutcome::kNoItems;
    record.detail = std::to_string(*items) + " items";
  }
  return record;
}

// What the client of a harvest's page reported last, from whichever thread it ran on.
struct LastExchange {
  Mutex mutex;
  std::optional<HttpExchange> exchange GUARDED_BY(mutex);
};

HarvestRecord Fault(std::string detail) {
  return HarvestRecord{HarvestOutcome::kFault, 0, {}, std::move(detail)};
}

// A harvest that failed outside the library's own errors: the site's fault, recorded for
// the engine and logged, never the end of the process.
HarvestRecord RecordFault(Site& site, size_t engine, std::string detail) {
  site.Log("harvest of engine " + std::to_string(engine) + ": " + detail);
  HarvestRecord record = Fault(std::move(detail));
  site.health().Record(engine, record, std::chrono::system_clock::now());
  return record;
}

}  // namespace

HarvestRecord HarvestEngine(Site& site, size_t engine, const std::u16string& keyword) {
  const auto now = std::chrono::system_clock::now();
  if (engine < 1 || engine > site.engine_count()) {
    return Fault("no engine " + std::to_string(engine));
  }
  if (!site.config().engines[engine - 1].enabled) {
    return HarvestRecord{HarvestOutcome::kSuspended, 0, {}, "disabled in the configuration"};
  }
  if (std::optional<std::string> reason = site.health().Suspension(engine, now)) {
    HarvestRecord record{HarvestOutcome::kSuspended, 0, {}, "suspended: " + *reason};
    site.health().Record(engine, record, now);
    return record;
  }

  // The last exchange of the harvest's client is the one that counts.
  LastExchange last;
  std::unique_ptr<Page> page = site.NewPage(PageKind::kHarvest, [&](const HttpExchange& exchange) {
    MutexLock lock(last.mutex);
    last.exchange = exchange;
  });
  const std::string file = EngineResultFile(site.config(), engine, keyword);
  const std::optional<FileVersion> earlier_file = VersionOf(file);
  const auto started = std::chrono::steady_clock::now();
  HarvestRecord record;
  try {
    CallDownload(site, *page, engine, keyword);
    MutexLock lock(last.mutex);
    record = Classify(last.exchange, EngineFileItems(file, earlier_file));
  } catch (const ScriptError& error) {
    record = Fault("error " + std::to_string(error.number()) + ": " + error.description());
    site.Log("harvest of engine " + std::to_string(engine) + ": " + error.what());
  } catch (const std::exception& error) {
    record = Fault(std::string("internal error: ") + error.what());
    site.Log("harvest of engine " + std::to_string(engine) + ": internal error: " + error.what());
  }
  record.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  site.health().Record(engine, record, std::chrono::system_clock::now());
  return record;
}

Result<CacheDecision> DecideFromCache(Site& site, const std::u16string& keyword, bool anew) {
  try {
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
      const SearchCall search =
          CallSearch(site, *page, keyword, ScriptValue(static_cast<int32_t>(anew ? 1 : 0)));
      switch (search.decision) {
        case SearchDecision::kStoreClosed:
          return Failure("the keyword store cannot be opened");
        case SearchDecision::kResults:
          return CacheDecision::kFresh;
        case SearchDecision::kHarvest:
          return CacheDecision::kHarvest;
        case SearchDecision::kHarvestAnew:
          // A fresh row whose index file is missing or broken: harvest anew, as the browser
          // would be sent to do.
          anew = true;
          break;
      }
    }
  } catch (const ScriptError& error) {
    site.Log("search for " + Utf16ToUtf8(keyword) + ": " + error.what());
    return Failure("error " + std::to_string(error.number()) + ": " + error.description());
  }
  return CacheDecision::kHarvest;
}

std::vector<EngineRun> HarvestEveryEngine(Site& site, const std::u16string& keyword,
                                          const HarvestProgress& progress) {
  std::vector<EngineRun> runs(site.engine_count());
  Mutex progress_mutex;  // one progress call at a time
  // Each harvest ends at its thread's edge: whatever it throws becomes its engine's fault.
  const auto harvest = [&](size_t engine) {
    EngineRun& run = runs[engine - 1];
    try {
      run.record = HarvestEngine(site, engine, keyword);
    } catch (const std::exception& error) {
      run.record = RecordFault(site, engine, std::string("internal error: ") + error.what());
    } catch (...) {
      run.record = RecordFault(site, engine, "internal error of an unknown kind");
    }
    if (!progress) return;
    try {
      MutexLock lock(progress_mutex);
      progress(run);
    } catch (const std::exception& error) {
      site.Log("harvest progress of engine " + std::to_string(engine) + ": " + error.what());
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(runs.size());
    for (size_t engine = 1; engine <= runs.size(); ++engine) {
      runs[engine - 1].engine = engine;
      runs[engine - 1].name = site.config().engines[engine - 1].name;
      try {
        threads.emplace_back(harvest, engine);
      } catch (const std::system_error& error) {
        runs[engine - 1].record = RecordFault(
            site, engine, std::string("cannot start a thread for the harvest: ") + error.what());
      }
    }
  }  // the threads join here
  return runs;
}

Result<void> AggregateHarvests(Site& site, const std::u16string& keyword) {
  try {
    std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
    CallPolymerizer(site, *page, keyword);
  } catch (const ScriptError& error) {
    site.Log("aggregation for " + Utf16ToUtf8(keyword) + ": " + error.what());
    return Failure("error " + std::to_string(error.number()) + ": " + error.description());
  }
  return {};
}

SearchRun RunSearch(Site& site, const std::u16string& keyword, bool anew,
                    const HarvestProgress& progress) {
  SearchRun run;
  run.keyword = FiltrationKeyword(keyword);
  if (run.keyword.empty()) {
    run.error = "the keyword is empty";
    return run;
  }
  const Result<CacheDecision> decision = DecideFromCache(site, run.keyword, anew);
  if (!decision) {
    run.error = decision.error();
    return run;
  }
  run.from_cache = *decision == CacheDecision::kFresh;
  if (!run.from_cache) {
    run.harvests = HarvestEveryEngine(site, run.keyword, progress);
    if (const Result<void> aggregated = AggregateHarvests(site, run.keyword); !aggregated) {
      run.error = aggregated.error();
      return run;
    }
  }
  if (std::optional<std::vector<IndexItem>> items = ReadIndexItems(site, run.keyword)) {
    run.items = std::move(*items);
  }
  return run;
}

}  // namespace vantiquery
