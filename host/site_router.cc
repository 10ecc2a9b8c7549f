/*
 * Turns HTTP requests into answers by way of a route table. Create reads the static folder into
 * memory, opens the SiteAdmin and then builds the table; the code here changes neither the files
 * nor the table afterwards, so requests can read them without a lock. Handle picks the route by
 * path, refuses a wrong method or an overlong query, and runs the route's page inside Guarded,
 * which turns exceptions into logged 500 answers. MayWait reads the same table to say whether a
 * request may block. Paths that no other route claims end in StaticAnswer, which serves keyword
 * index files and the files held in memory.
 */
#include "host/site_router.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "host/config/site_paths.h"
#include "host/encoding/code_pages.h"
#include "host/harvest/harvest_decision.h"
#include "host/pages/admin_pages.h"
#include "host/pages/api_pages.h"
#include "host/pages/harvest_pages.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "host/pages/side_pages.h"
#include "host/pages/stats_pages.h"
#include "src/frame/page_context.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/platform/sqlite_store.h"

namespace vantiquery {
namespace {

// How long a page on an I/O thread waits for the keyword store's lock.
constexpr std::chrono::milliseconds kIoThreadStoreWait(20);

// What the static folder may hold at most: it is read into memory whole.
constexpr size_t kMaxStaticBytes = size_t{32} << 20;
// Checked before a file is added, so exactly 2000 files load and the next one makes loading fail.
constexpr size_t kMaxStaticFiles = 2000;

// Where the home page holds the site's notice (host/search/site_notice.h).
constexpr std::string_view kSiteNoticePlace = "{{site_notice}}";

// A snapshot's query carries a whole address (up to 4096 characters) besides its keyword.
constexpr RouteLimits kSnapshotLimits{16384};

// The extension is looked up with its dot and its case kept. HTML is absent from the table because
// LoadStaticFolder sets that type itself, with the site's charset.
const char* ContentType(const std::string& extension) {
  static const std::map<std::string, const char*> kTypes = {
      {".css", "text/css; charset=utf-8"},
      {".js", "application/javascript; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".json", "application/json; charset=utf-8"},
  };
  const auto found = kTypes.find(extension);
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

// The site's own pages are kept in UTF-8 and sent in the site's code page, framed, with
// the values they need filled in: a page in GBK makes the browser send its forms and
// links in GBK, as the site reads them.
Result<std::string> PreparePage(const std::string& utf8, const SiteConfig& config) {
  // The frame goes on first, so placeholders in it are filled by the same replacements as those in
  // the page; encoding comes last because the replacements work on UTF-16. The site notice's
  // placeholder is left in place, as StaticAnswer fills it for the time of the request.
  Result<std::u16string> framed = FrameStaticPage(Utf8ToUtf16(utf8), config.site.code_page);
  if (!framed) return Failure(framed.error());
  std::u16string text = std::move(*framed);
  text = ReplaceAll(text, u"{{charset}}", Utf8ToUtf16(CharsetLabel(config.site.code_page)));
  text = ReplaceAll(text, u"{{index}}", EscapeHtml(Utf8ToUtf16(config.site.index_folder)));
  text = ReplaceAll(text, u"{{harvest_seconds}}", DecimalText(config.site.harvest_seconds));
  text = ReplaceAll(text, u"{{per_page}}", DecimalText(config.site.results_per_page));
  return EncodeForCodePage(text, config.site.code_page);
}

// Builds the value of the Allow header from a route's method bits: with the GET and HEAD bits set
// the result is "GET, HEAD", the separator being added only once something precedes it.
std::string AllowedMethods(unsigned methods) {
  std::string allowed;
  for (const auto& [bit, name] : {std::pair{kGet, "GET"}, {kHead, "HEAD"}, {kPost, "POST"}}) {
    if ((methods & bit) == 0) continue;
    if (!allowed.empty()) allowed += ", ";
    allowed += name;
  }
  return allowed;
}

// Zero, for a method outside the three, shares no bit with a route's mask, so Handle answers it
// with 405. The comparison is case-sensitive, as HTTP method names are.
unsigned MethodBit(std::string_view method) {
  if (method == "GET") return kGet;
  if (method == "HEAD") return kHead;
  if (method == "POST") return kPost;
  return 0;
}

}  // namespace

// The coordinator's callback holds a raw pointer to the answers cache, so answers_ has to be
// initialized before harvests_, and site_ before both. Members are initialized in the order the
// class declares them, not the order written here, so the declarations must keep that order.
SiteRouter::SiteRouter(CreateKey, std::shared_ptr<Site> site)
    : site_(std::move(site)),
      answers_(std::make_unique<CachedAnswers>(*site_)),
      harvests_(std::make_unique<HarvestCoordinator>(
          *site_,
          [answers = answers_.get()](const std::u16string& code) { answers->Forget(code); })) {}

// A failure at either step returns its message and drops the half-built router, so callers never
// hold one without its files, admin part or routes. The routes capture this, which stays valid
// because the router lives behind a shared_ptr.
Result<std::shared_ptr<SiteRouter>> SiteRouter::Create(std::shared_ptr<Site> site) {
  auto router = std::make_shared<SiteRouter>(CreateKey(), std::move(site));
  if (Result<void> loaded = router->LoadStaticFolder(); !loaded) return Failure(loaded.error());
  Result<std::unique_ptr<SiteAdmin>> admin = SiteAdmin::Open(router->site_->config());
  if (!admin) return Failure(admin.error());
  router->admin_ = std::move(*admin);
  router->routes_ = router->MakeRoutes();
  return router;
}

std::vector<Route> SiteRouter::MakeRoutes() {
  Site& site = *site_;
  HarvestCoordinator& harvests = *harvests_;
  // This helper and the two after it bind shared objects to a plain page function, so that table
  // entries take just a PageRequest. The captured references bind to the objects themselves, not
  // to the locals here, so the lambdas may outlive this call.
  const auto page = [&site](HttpResponse (*answer)(Site&, const PageRequest&)) {
    return [&site, answer](const PageRequest& request) { return answer(site, request); };
  };
  const auto harvest_page =
      [&site, &harvests](HttpResponse (*answer)(Site&, HarvestCoordinator&, const PageRequest&)) {
        return [&site, &harvests, answer](const PageRequest& request) {
          return answer(site, harvests, request);
        };
      };
  const auto admin_page = [&site,
                           this](HttpResponse (*answer)(Site&, SiteAdmin&, const PageRequest&)) {
    return [&site, this, answer](const PageRequest& request) {
      return answer(site, *admin_, request);
    };
  };
  const RouteLimits pages;
  // An entry gives the path, whether it covers the paths below it, the methods, the waiting rule,
  // the limits, the form of its answers and the page. An exact entry beats a prefix one: /admin/
  // gives the home page, while /admin/x falls to AdminNotFoundPage. The entry for / has to stay
  // last, because RouteFor falls back to the last one.
  return {
      // The search.
      {"/search.asp", false, kGetOrHead, Waits::kWhenItMust, pages, Speaks::kSitePages,
       [&site, &harvests, this](const PageRequest& request) {
         return SearchPage(site, harvests, *answers_, request);
       }},
      {"/download.asp", false, kGetOrHead, Waits::kAlways, pages, Speaks::kSitePages,
       harvest_page(DownloadPage)},
      {"/polymerizer.asp", false, kGetOrHead, Waits::kAlways, pages, Speaks::kSitePages,
       harvest_page(AggregatePage)},
      {"/related.asp", false, kGetOrHead, Waits::kAlways, pages, Speaks::kSitePages,
       page(RelatedPage)},
      {"/snapshot.asp", false, kGetOrHead, Waits::kAlways, kSnapshotLimits, Speaks::kSitePages,
       page(SnapshotPage)},
      {"/opensearch.xml", false, kGetOrHead, Waits::kNever, pages, Speaks::kSitePages,
       page(OpenSearchPage)},
      {"/stats", false, kGetOrHead, Waits::kNever, pages, Speaks::kSitePages, page(StatsPage)},
      // The administrator's pages.
      {"/admin", false, kAnyMethod, Waits::kNever, pages, Speaks::kSitePages,
       admin_page(AdminHomePage)},
      {"/admin/", false, kAnyMethod, Waits::kNever, pages, Speaks::kSitePages,
       admin_page(AdminHomePage)},
      {"/admin/login", false, kPost, Waits::kOnPost, pages, Speaks::kSitePages,
       admin_page(AdminLoginPage)},
      {"/admin/logout", false, kPost, Waits::kOnPost, pages, Speaks::kSitePages,
       admin_page(AdminLogoutPage)},
      {"/admin/engine-test", false, kAnyMethod, Waits::kOnPost, pages, Speaks::kSitePages,
       admin_page(AdminEngineTestPage)},
      {"/admin/keyword-test", false, kAnyMethod, Waits::kOnPost, pages, Speaks::kSitePages,
       admin_page(AdminKeywordTestPage)},
      {"/admin/stats", false, kAnyMethod, Waits::kNever, pages, Speaks::kSitePages,
       admin_page(AdminStatsPage)},
      {"/admin/", true, kAnyMethod, Waits::kNever, pages, Speaks::kSitePages,
       admin_page(AdminNotFoundPage)},
      // The JSON interface.
      {"/api/search", false, kGetOrHead, Waits::kAlways, pages, Speaks::kJson,
       harvest_page(ApiSearch)},
      {"/api/related", false, kGetOrHead, Waits::kAlways, pages, Speaks::kJson, page(ApiRelated)},
      {"/api/stats", false, kGetOrHead, Waits::kNever, pages, Speaks::kJson,
       [&site](const PageRequest&) { return ApiStats(site); }},
      {"/api/keyword", false, kGetOrHead, Waits::kAlways, pages, Speaks::kJson,
       harvest_page(ApiKeywordPage)},
      {"/api/suggest", false, kGetOrHead, Waits::kAlways, pages, Speaks::kJson,
       page(ApiSuggestPage)},
      {"/api/", true, kGetOrHead, Waits::kNever, pages, Speaks::kJson,
       [](const PageRequest&) { return JsonError(404, "no such address"); }},
      // The static folder and the keyword index files.
      {"/", true, kGetOrHead, Waits::kNever, pages, Speaks::kSitePages,
       [this](const PageRequest& request) {
         return StaticAnswer(PercentDecodePath(request.http.path));
       }},
  };
}

// Returns at once on an exact path and otherwise keeps the longest prefix seen. For /api/nothing
// both / and /api/ match, and /api/ wins with 5 characters against 1.
const Route& SiteRouter::RouteFor(std::string_view path) const {
  const Route* deepest = nullptr;
  for (const Route& route : routes_) {
    if (route.path == path && !route.below) return route;
    if (route.below && path.starts_with(route.path) &&
        (deepest == nullptr || route.path.size() > deepest->path.size())) {
      deepest = &route;
    }
  }
  // "/" is below every path the server hands over (they all begin with "/").
  return deepest != nullptr ? *deepest : routes_.back();
}

bool SiteRouter::MayWait(const HttpRequest& request) const {
  switch (RouteFor(request.path).waits) {
    case Waits::kNever:
      return false;
    case Waits::kAlways:
      return true;
    case Waits::kOnPost:
      return request.method == "POST";
    case Waits::kWhenItMust:
      // With SQLite the search page starts where it must not wait and continues elsewhere if it
      // finds the store busy. Any other backend is allowed to wait from the start.
      return site_->config().database.backend != StoreBackend::kSqlite;
  }
  return true;
}

HttpResponse SiteRouter::Handle(const HttpRequest& request) {
  const Route& route = RouteFor(request.path);
  const bool json = route.speaks == Speaks::kJson;
  const int code_page = site_->config().site.code_page;
  // The route's own form of an answer that is not its page's.
  const auto refuse = [&](int status, std::u16string_view heading, std::u16string_view message) {
    return json ? JsonError(status, Utf16ToUtf8(message))
                : MessagePage(status, heading, message, code_page);
  };
  // Runs before the page, so a page sees only methods in its mask: a GET of /admin/login stops
  // here and gets 405 with POST in the Allow header.
  if ((route.methods & MethodBit(request.method)) == 0) {
    HttpResponse refusal =
        refuse(405, u"请求有误",
               u"这个地址只接受 " + Utf8ToUtf16(AllowedMethods(route.methods)) + u" 请求。");
    refusal.headers.emplace_back("Allow", AllowedMethods(route.methods));
    return refusal;
  }
  if (request.query.size() > route.limits.max_query_bytes) {
    return refuse(414, u"地址太长",
                  u"请求的地址超过 " +
                      DecimalText(static_cast<long long>(route.limits.max_query_bytes)) +
                      u" 字节。");
  }
  // On an I/O thread the keyword store is not waited for: a page that finds it busy goes
  // on where it may wait (search.asp) or fails at once.
  std::optional<ScopedStoreWaitLimit> no_waiting;
  // Left empty when the request may wait. Otherwise the limit holds until Handle returns, so the
  // continuation below, run later, is not under it.
  if (!request.may_wait) no_waiting.emplace(kIoThreadStoreWait);
  HttpResponse answer = Guarded(route, request, [&] { return Answer(route, request); });
  if (answer.continue_where_it_may_wait) {
    // The rest of the page runs after this call has returned, where the first Guarded no longer
    // covers it, so it is wrapped again. The request is copied because the caller's object may be
    // gone by then; route can stay a reference, as routes_ is not changed after Create.
    answer.continue_where_it_may_wait = [this, &route, request,
                                         rest = std::move(answer.continue_where_it_may_wait)] {
      return Guarded(route, request, rest);
    };
  }
  return answer;
}

HttpResponse SiteRouter::Guarded(const Route& route, const HttpRequest& request,
                                 const std::function<HttpResponse()>& answer) {
  const bool json = route.speaks == Speaks::kJson;
  const int code_page = site_->config().site.code_page;
  try {
    return answer();
  } catch (const ScriptError& error) {
    // What failed, with the paths and statements in it, goes to the log; the page gives
    // the error's number and the reference to find it there.
    const std::string reference =
        site_->LogIncident(request.method + " " + request.target + ": " + error.what());
    return json ? JsonError(500, "error " + std::to_string(error.number()) + " (reference " +
                                     reference + ")")
                : MessagePage(500, u"页面出错",
                              u"错误 " + DecimalText(error.number()) +
                                  u"。请稍后再试；向网站管理员报告时请提供编号 " +
                                  Utf8ToUtf16(reference) + u"。",
                              code_page);
  } catch (const std::exception& error) {
    const std::string reference = site_->LogIncident(request.method + " " + request.target +
                                                     ": internal error: " + error.what());
    return json ? JsonError(500, "internal error (reference " + reference + ")")
                : MessagePage(500, u"页面出错",
                              u"服务器内部错误，请稍后再试；向网站管理员报告时请提供编号 " +
                                  Utf8ToUtf16(reference) + u"。",
                              code_page);
  }
}

void SiteRouter::RecordFault(const std::string& what) { RecordSiteFault(*site_, what); }

HttpResponse SiteRouter::Answer(const Route& route, const HttpRequest& request) {
  // JSON routes are given UTF-8 whatever the site's code page is; the site's pages are given its
  // own, in which browsers send their forms and links.
  const PageRequest page_request(
      request, route.speaks == Speaks::kJson ? kCodePageUtf8 : site_->config().site.code_page);
  return route.page(page_request);
}

// A folder named in the configuration is the only one tried: if it is missing the result is an
// error, not a fallback. Passing an error_code makes is_directory give false instead of throwing,
// so the search can go on to the next candidate.
Result<std::filesystem::path> FindStaticFolder(const SiteConfig& config) {
  std::error_code error;
  if (!config.site.static_folder.empty()) {
    const std::filesystem::path root = SitePath(config, config.site.static_folder);
    if (!std::filesystem::is_directory(root, error)) {
      return Failure("the static folder " + root.string() + " does not exist");
    }
    return root;
  }
  // None named: the site folder's own, else the installed pages, else (a build that runs
  // from its tree) the source's.
  const std::filesystem::path candidates[] = {SitePath(config, "static"),
                                              VANTIQUERY_INSTALLED_STATIC_FOLDER,
                                              VANTIQUERY_SOURCE_STATIC_FOLDER};
  std::string tried;
  for (const std::filesystem::path& candidate : candidates) {
    if (std::filesystem::is_directory(candidate, error)) return candidate;
    tried += (tried.empty() ? "" : ", ") + candidate.string();
  }
  return Failure("no static folder: none of " + tried +
                 " exists; name one with --static or [site] static_folder");
}

Result<void> SiteRouter::LoadStaticFolder() {
  const SiteConfig& config = site_->config();
  const Result<std::filesystem::path> found = FindStaticFolder(config);
  if (!found) return Failure(found.error());
  const std::filesystem::path& root = *found;
  std::error_code error;
  size_t total = 0;
  // A failure while opening or advancing is reported through error and ends the loop; the check
  // after the loop tells that from a normal end.
  for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with(".")) {
      // A dot folder is skipped with everything below it; continue alone would still let the
      // iterator descend into it.
      if (entry->is_directory()) entry.disable_recursion_pending();
      continue;
    }
    // A symbolic link could reach anything on the machine: only the folder's own files are
    // served.
    if (entry->is_symlink()) {
      site_->Log("the static folder's symbolic link " + entry->path().string() + " is not served");
      continue;
    }
    // This test follows symbolic links, which is why links are sorted out before it. Folders also
    // stop here, their contents coming up as later entries.
    if (!entry->is_regular_file()) continue;
    std::ifstream in(entry->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return Failure("cannot read " + entry->path().string());
    total += bytes.size();
    if (total > kMaxStaticBytes || static_files_.size() >= kMaxStaticFiles) {
      return Failure("the static folder " + root.string() + " holds more than " +
                     std::to_string(kMaxStaticBytes >> 20) + " MB or " +
                     std::to_string(kMaxStaticFiles) + " files");
    }
    // The key is the address path: css/site.css below the root is stored as /css/site.css, with
    // forward slashes on every platform.
    const std::string path = "/" + entry->path().lexically_relative(root).generic_string();
    const std::string extension = entry->path().extension().string();
    StaticFile file;
    if (extension == ".html") {
      Result<std::string> page = PreparePage(bytes, config);
      if (!page) return Failure(entry->path().string() + ": " + page.error());
      file.content_type = std::string("text/html; charset=") + CharsetLabel(config.site.code_page);
      file.bytes = std::move(*page);
    } else {
      file.content_type = ContentType(extension);
      file.bytes = std::move(bytes);
    }
    static_files_[path] = std::move(file);
  }
  if (error) {
    return Failure("cannot read the static folder " + root.string() + ": " + error.message());
  }
  return {};
}

HttpResponse SiteRouter::StaticAnswer(const std::string& path) const {
  const SiteConfig& config = site_->config();
  // The test for a slash and a dot covers every part that starts with a dot, so /../x and
  // /css/.hidden both end as not found.
  if (path.find('\0') != std::string::npos || path.find("/.") != std::string::npos ||
      path.find('\\') != std::string::npos) {
    return NotFoundPage(*site_);
  }
  const std::string index_prefix = "/" + config.site.index_folder + "/";
  if (path.starts_with(index_prefix)) {
    // The name must parse as a keyword index file name, and the file path is then built from the
    // parsed code, not from the request's text. Anything else under this prefix is not found, even
    // if the static folder holds a file there.
    const std::optional<std::u16string> code =
        ParseKeywordIndexFileName(Utf8ToUtf16(path.substr(index_prefix.size())));
    if (!code) return NotFoundPage(*site_);
    HttpResponse response;
    response.file_path =
        SiteFilePath(config, KeywordIndexPath(Utf8ToUtf16(config.site.index_folder), *code));
    response.headers.emplace_back("Content-Type", "text/xml");
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
  }
  const std::string key = path == "/" ? "/index.html" : path;
  // The lookup is in memory, so a file added or changed after the start is not seen until the
  // router is created again.
  const auto found = static_files_.find(key);
  if (found == static_files_.end()) return NotFoundPage(*site_);
  HttpResponse response;
  response.headers.emplace_back("Content-Type", found->second.content_type);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Browsers must check a stored HTML page again before using it, while other files may be reused
  // for 3600 seconds, so a changed script can arrive an hour late.
  response.headers.emplace_back("Cache-Control",
                                key.ends_with(".html") ? "no-cache" : "public, max-age=3600");
  if (key.ends_with(".html")) {
    // The site's own pages load their scripts and styles from the site only; a related
    // keyword fragment may carry style attributes. No other site frames them.
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'self'; script-src 'self'; style-src 'self' "
                                  "'unsafe-inline'; img-src 'self' data:; base-uri 'self'; "
                                  "form-action 'self'; frame-ancestors 'self'");
    response.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
  }
  // For HEAD the server sends the headers only, with the body's length.
  response.body = found->second.bytes;
  if (key == "/index.html") {
    // The home page says so when the site cannot search at all.
    const size_t at = response.body.find(kSiteNoticePlace);
    // The placeholder is plain ASCII, which both code pages keep byte for byte, so it can be found
    // in the encoded body. The body is a copy, so the stored page keeps its placeholder for the
    // next request.
    if (at != std::string::npos) {
      const int code_page = config.site.code_page;
      response.body.replace(
          at, kSiteNoticePlace.size(),
          EncodeForCodePage(SiteNoticeHtml(*site_, site_->env().WallNow()).text(), code_page));
    }
  }
  return response;
}

}  // namespace vantiquery
