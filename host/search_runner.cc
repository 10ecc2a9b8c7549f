/*
 * Runs a search without a browser: it decides between cache and harvest, queries the engines in
 * parallel, merges what they found and reads the items back. RunSearch takes the decision from the
 * text the Search component writes to its page. For a harvest it starts one thread per engine,
 * each calling HarvestEngine, and joins them all before the Polymerizer component runs.
 * HarvestEngine judges its outcome from the last HTTP exchange and from whether the engine's
 * result file was replaced.
 */
#include "host/search_runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/platform/pugixml_document.h"

namespace vantiquery {
namespace {

// The engine result file of `engine` for `keyword`.
std::string EngineFilePath(const Site& site, size_t engine, const std::u16string& keyword) {
  // This must give the very path the harvest writes to, or EngineFileItems would see no new file
  // and a good harvest would be recorded as an error page. Backslashes become slashes because only
  // those separate directories here.
  std::string relative = Utf16ToUtf8(
      EngineResultPath(DecimalText(static_cast<long long>(engine)), KeywordEncode(keyword)));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return SitePath(site.config(), relative);
}

// What tells one version of a file from the next: a file is replaced whole (written
// beside and renamed into place), so a new version is a new file; its write time tells
// it too.
struct FileVersion {
  // An inode number is unique only within its device, so both are compared. The write time, down
  // to nanoseconds, tells apart a new file that was given a freed inode number.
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
  // An absent earlier version differs from any present one, so a first write counts as new.
  if (!after || after == before) return std::nullopt;
  std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    return static_cast<int>(LoadList(*document, path).ChildCount());
  } catch (const ScriptError&) {
    return 0;  // taken by an aggregation while it was being read
  }
}

// The first test that fits wins, from transport to content: a 403 is kBlocked even if a new file
// appeared, and a 404 is kHttpStatus. A 200 without a new file is kErrorPage; with 12 items it is
// kItems. An exchange with neither error nor status is judged by the file alone.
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

}  // namespace

HarvestRecord HarvestEngine(Site& site, size_t engine, const std::u16string& keyword) {
  const auto now = std::chrono::system_clock::now();
  // Engines count from 1, so this must come before the engines[engine - 1] lookups, where 0 would
  // wrap around to a huge index. This refusal and the disabled one leave the health untouched,
  // while a suspended engine's attempt is recorded.
  if (engine < 1 || engine > site.engine_count()) {
    return HarvestRecord{HarvestOutcome::kFault, 0, {}, "no engine " + std::to_string(engine)};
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
  std::mutex mutex;
  std::optional<HttpExchange> last_exchange;
  // The callback holds references to the mutex and last_exchange, which are declared before the
  // page and therefore outlive it.
  std::unique_ptr<Page> page = site.NewPage(PageKind::kHarvest, [&](const HttpExchange& exchange) {
    std::lock_guard lock(mutex);
    last_exchange = exchange;
  });
  const std::string file = EngineFilePath(site, engine, keyword);
  // Must be read before the download starts: read afterwards, a file just written would look
  // unchanged.
  const std::optional<FileVersion> earlier_file = VersionOf(file);
  const auto started = std::chrono::steady_clock::now();
  HarvestRecord record;
  try {
    std::shared_ptr<Component> download = Site::CreateComponent(*page, u"Vantiquery.Download");
    Site::Call(*download, u"Download", site.EngineProfile(engine, keyword));
    download->OnEndPage();
    std::lock_guard lock(mutex);
    record = Classify(last_exchange, EngineFileItems(file, earlier_file));
  } catch (const ScriptError& error) {
    // A fault does not return early, so it gets its duration and its health record like any other
    // outcome.
    record.outcome = HarvestOutcome::kFault;
    record.detail = "error " + std::to_string(error.number()) + ": " + error.description();
    site.Log("harvest of engine " + std::to_string(engine) + ": " + error.what());
  }
  record.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  site.health().Record(engine, record, std::chrono::system_clock::now());
  return record;
}

SearchRun RunSearch(Site& site, const std::u16string& keyword, bool anew,
                    const HarvestProgress& progress) {
  SearchRun run;
  // All later steps use the cleaned keyword. One made up only of removed characters ends here,
  // before the store is opened.
  run.keyword = FiltrationKeyword(keyword);
  if (run.keyword.empty()) {
    run.error = "the keyword is empty";
    return run;
  }
  const SiteConfig& config = site.config();
  bool harvest = false;
  try {
    // A second round happens only when the first finds the index file unusable; anew is then true,
    // so that branch cannot be taken again. Each round has its own page, so the text examined is
    // that round's alone.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
      std::shared_ptr<Component> search = Site::CreateComponent(*page, u"Vantiquery.Search");
      Site::Call(*search, u"SQLConn", site.DatabaseArguments());
      // A store that fails to open shows as an ended response here, so this is tested before
      // Search is called.
      if (page->response().ended()) {
        run.error = "the keyword store cannot be opened";
        return run;
      }
      Site::Call(*search, u"Search",
                 {ScriptValue(run.keyword), ScriptValue(static_cast<int32_t>(anew ? 1 : 0)),
                  ScriptValue(static_cast<int32_t>(site.engine_count())),
                  ScriptValue(site.IndexFolderArgument()), ScriptValue(config.site.update_days)});
      search->OnEndPage();
      const std::u16string& written = page->response().text();
      // The component answers as if to a browser, so its decision is read from the address it
      // wrote: the results page means the cache serves, and any other text, apart from the retry
      // below, means a harvest.
      if (written.find(u"search.html?keyword=") != std::u16string::npos) {
        run.from_cache = true;
        break;
      }
      // A fresh row whose index file is missing or broken: harvest anew, as the browser
      // would be sent to do.
      if (written.find(u"&anew=1") != std::u16string::npos && !anew) {
        anew = true;
        continue;
      }
      harvest = true;
      break;
    }
  } catch (const ScriptError& error) {
    run.error = "error " + std::to_string(error.number()) + ": " + error.description();
    site.Log("search for " + Utf16ToUtf8(run.keyword) + ": " + error.what());
    return run;
  }

  if (harvest) {
    // Sized before any thread starts, because each thread keeps a reference to its own element and
    // growth would move them. Slot engine - 1 also keeps the results in engine order, whichever
    // finishes first.
    run.harvests.resize(site.engine_count());
    std::vector<std::thread> threads;
    std::mutex progress_mutex;
    for (size_t engine = 1; engine <= site.engine_count(); ++engine) {
      // The engine number is captured by value, since the loop variable moves on while the thread
      // runs.
      threads.emplace_back([&, engine] {
        EngineRun& engine_run = run.harvests[engine - 1];
        engine_run.engine = engine;
        engine_run.name = config.engines[engine - 1].name;
        engine_run.record = HarvestEngine(site, engine, run.keyword);
        if (progress) {
          // Calls to progress come one at a time, though from different threads; a slow callback
          // holds up the other engines' reports.
          std::lock_guard lock(progress_mutex);
          progress(engine_run);
        }
      });
    }
    // The aggregation needs every engine's file finished, and the threads use locals of this
    // function by reference.
    for (std::thread& thread : threads) thread.join();
    try {
      std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
      std::shared_ptr<Component> polymerizer =
          Site::CreateComponent(*page, u"Vantiquery.Polymerizer");
      Site::Call(*polymerizer, u"Polymerizer",
                 {ScriptValue(run.keyword), ScriptValue(static_cast<int32_t>(site.engine_count())),
                  ScriptValue(site.IndexFolderArgument()),
                  ScriptValue(static_cast<int32_t>(config.site.source_lists ? 1 : 0))});
      polymerizer->OnEndPage();
    } catch (const ScriptError& error) {
      // The harvest records stay in the run beside the error, while its items remain empty.
      run.error = "error " + std::to_string(error.number()) + ": " + error.description();
      site.Log("aggregation for " + Utf16ToUtf8(run.keyword) + ": " + error.what());
      return run;
    }
  }
  // Cached and newly aggregated searches meet here, both reading the index file. If nothing can be
  // read, items stays empty and error is not set.
  if (std::optional<std::vector<IndexItem>> items = site.ReadIndexItems(run.keyword)) {
    run.items = std::move(*items);
  }
  return run;
}

}  // namespace vantiquery
