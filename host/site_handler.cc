/*
 * Turns an HTTP request into a response from an admin page, a search page, the JSON interface, a
 * keyword index file or a file held in memory. Create fills static_files_ once, with the HTML
 * pages already encoded, and the map is not changed afterwards, so threads read it without a lock.
 * Handle wraps Route, which compares the path as sent and leaves what it does not recognise to
 * StaticAnswer. MayWait keeps its own list of the same addresses, so a new page has to be
 * considered in both places.
 */
#include "host/site_handler.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/pages/admin_pages.h"
#include "host/pages/api_pages.h"
#include "host/pages/page_kit.h"
#include "host/pages/search_pages.h"
#include "host/query_string.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// What the static folder may hold at most: it is read into memory whole.
constexpr size_t kMaxStaticBytes = size_t{32} << 20;
// Exactly 2000 files still load; the next one makes Create fail.
constexpr size_t kMaxStaticFiles = 2000;

// The extension includes its dot and is matched with case, so ".CSS" gets the fallback type.
// ".html" is not in the table because Create sets that type itself, with the site's charset.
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

// Accepts digits and hyphens before ".xml": "12-3.xml" passes, while a bare ".xml" (4 characters)
// does not. The limit of 60 counts the extension, leaving 56 for the code. No separator can pass,
// so the name cannot point into another folder.
bool IsKeywordCodeFile(std::string_view name) {
  if (!name.ends_with(".xml") || name.size() <= 4 || name.size() > 60) return false;
  for (const char c : name.substr(0, name.size() - 4)) {
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

// The site's own pages are kept in UTF-8 and sent in the site's code page, with the
// values they need filled in: a page in GBK makes the browser send its forms and links in
// GBK, as the site reads them.
std::string PreparePage(const std::string& utf8, const SiteConfig& config) {
  // Placeholders are replaced in UTF-16 and the text is encoded last: in GBK the byte for "{" can
  // also be the second half of a character, so a search over encoded bytes could match in the
  // wrong place.
  std::u16string text = Utf8ToUtf16(utf8);
  text = ReplaceAll(text, u"{{charset}}", Utf8ToUtf16(CharsetLabel(config.site.code_page)));
  text = ReplaceAll(text, u"{{index}}", EscapeHtml(Utf8ToUtf16(config.site.index_folder)));
  text = ReplaceAll(text, u"{{harvest_seconds}}", DecimalText(config.site.harvest_seconds));
  return EncodeForCodePage(text, config.site.code_page);
}

bool IsSearchPath(std::string_view path) {
  return path == "/search.asp" || path == "/download.asp" || path == "/polymerizer.asp" ||
         path == "/related.asp" || path == "/snapshot.asp";
}

}  // namespace

SiteHandler::CreateResult SiteHandler::Create(std::shared_ptr<Site> site) {
  // The constructor is private, which std::make_shared could not reach, hence the plain new.
  std::shared_ptr<SiteHandler> handler(new SiteHandler(site));
  const SiteConfig& config = site->config();
  const std::filesystem::path root = SitePath(config, config.site.static_folder);
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) {
    return {nullptr, "the static folder " + root.string() + " does not exist"};
  }
  size_t total = 0;
  // The loop is written out because a range-for would offer no error code on each step and no way
  // to skip a folder. A failed step ends the loop just as the last entry does; the test of error
  // after it tells the two apart.
  for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with(".")) {
      // Without this the walk would enter a hidden folder and load those of its files whose own
      // names have no leading dot.
      if (entry->is_directory()) entry.disable_recursion_pending();
      continue;
    }
    if (!entry->is_regular_file()) continue;
    std::ifstream in(entry->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set and ends up here, so one unreadable
    // file stops the start instead of going missing later.
    if (!in.good() && !in.eof()) return {nullptr, "cannot read " + entry->path().string()};
    // Counts the bytes as read from disk, before an HTML page is filled in and encoded.
    total += bytes.size();
    if (total > kMaxStaticBytes || handler->static_files_.size() >= kMaxStaticFiles) {
      return {nullptr, "the static folder " + root.string() + " holds more than " +
                           std::to_string(kMaxStaticBytes >> 20) + " MB or " +
                           std::to_string(kMaxStaticFiles) + " files"};
    }
    // The key has the form of a decoded request path: css/site.css under the root becomes
    // "/css/site.css", which StaticAnswer looks up as it stands.
    const std::string path = "/" + entry->path().lexically_relative(root).generic_string();
    const std::string extension = entry->path().extension().string();
    StaticFile file;
    if (extension == ".html") {
      file.content_type = std::string("text/html; charset=") + CharsetLabel(config.site.code_page);
      file.bytes = PreparePage(bytes, config);
    } else {
      file.content_type = ContentType(extension);
      file.bytes = std::move(bytes);
    }
    handler->static_files_[path] = std::move(file);
  }
  if (error)
    return {nullptr, "cannot read the static folder " + root.string() + ": " + error.message()};
  return {handler, ""};
}

bool SiteHandler::MayWait(const HttpRequest& request) const {
  const std::string& path = request.path;
  if (path == "/download.asp" || path == "/related.asp" || path == "/snapshot.asp" ||
      path == "/api/search" || path == "/api/related") {
    return true;
  }
  // The embedded store answers in microseconds; a database server may take longer.
  if (path == "/search.asp") return site_->config().database.backend != "sqlite";
  // The admin pages decide by method as well as path.
  if (IsAdminPath(path)) return AdminPageMayWait(path, request.method);
  return false;
}

// Exceptions from a page end here as a 500 answer. A ScriptError shows its number and description
// to the reader; for other exceptions the text goes to the log alone and the page stays general.
HttpResponse SiteHandler::Handle(const HttpRequest& request) {
  const int code_page = site_->config().site.code_page;
  try {
    return Route(request);
  } catch (const ScriptError& error) {
    site_->Log(request.method + " " + request.target + ": " + error.what());
    return MessagePage(
        500, u"页面出错",
        u"错误 " + DecimalText(error.number()) + u"：" + Utf8ToUtf16(error.description()),
        code_page);
  } catch (const std::exception& error) {
    site_->Log(request.method + " " + request.target + ": internal error: " + error.what());
    return MessagePage(500, u"页面出错", u"服务器内部错误，请稍后再试。", code_page);
  }
}

HttpResponse SiteHandler::Route(const HttpRequest& request) {
  const std::string& path = request.path;
  const int code_page = site_->config().site.code_page;
  // Admin paths are taken out before the POST test, since they are the ones that accept a posted
  // form.
  if (IsAdminPath(path)) {
    return AdminPage(*site_, PageRequest(request, code_page));
  }
  if (request.method == "POST") {
    HttpResponse refusal = TextResponse(405, "this address takes GET and HEAD\n");
    refusal.headers.emplace_back("Allow", "GET, HEAD");
    return refusal;
  }
  if (path == "/search.asp") return SearchPage(*site_, PageRequest(request, code_page));
  if (path == "/download.asp") return DownloadPage(*site_, PageRequest(request, code_page));
  if (path == "/polymerizer.asp") return AggregatePage(*site_, PageRequest(request, code_page));
  if (path == "/related.asp") return RelatedPage(*site_, PageRequest(request, code_page));
  if (path == "/snapshot.asp") return SnapshotPage(*site_, PageRequest(request, code_page));
  if (path.starts_with("/api/")) {
    // The JSON interface speaks UTF-8 both ways.
    const PageRequest api(request, kCodePageUtf8);
    if (path == "/api/search") return ApiSearch(*site_, api);
    if (path == "/api/related") return ApiRelated(*site_, api);
    if (path == "/api/stats") return ApiStats(*site_);
    // An unknown address under /api/ ends here in JSON and does not fall through to the static
    // files.
    return JsonResponse(404, "{\"error\": \"no such address\"}\n");
  }
  if (IsSearchPath(path)) return TextResponse(404, "not found\n");
  // Decoding comes before the checks in StaticAnswer, so "/%2E%2E/x" is tested as "/../x" and
  // refused.
  return StaticAnswer(PercentDecode(path));
}

HttpResponse SiteHandler::StaticAnswer(const std::string& path) const {
  const SiteConfig& config = site_->config();
  // "/." covers both ".." parts and names with a leading dot, at any depth.
  if (path.find('\0') != std::string::npos || path.find("/.") != std::string::npos ||
      path.find('\\') != std::string::npos) {
    return TextResponse(404, "not found\n");
  }
  const std::string index_prefix = "/" + config.site.index_folder + "/";
  // The index folder is tested before the static files, so a static folder of the same name is
  // hidden by it.
  if (path.starts_with(index_prefix)) {
    const std::string name = path.substr(index_prefix.size());
    if (!IsKeywordCodeFile(name)) return TextResponse(404, "not found\n");
    HttpResponse response;
    // Index files are named by path and not loaded at start, so one written while the host runs
    // can be served. Whether the file exists is not checked here.
    response.file_path = SitePath(config, config.site.index_folder + "/" + name);
    response.headers.emplace_back("Content-Type", "text/xml");
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
  }
  // Only the root has a default page; another folder's path, such as "/css/", is not a key and
  // gets 404.
  const std::string key = path == "/" ? "/index.html" : path;
  const auto found = static_files_.find(key);
  if (found == static_files_.end()) return TextResponse(404, "not found\n");
  HttpResponse response;
  response.headers.emplace_back("Content-Type", found->second.content_type);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Browsers must check a page again before reusing it, while other files may be reused for 3600
  // seconds, an hour.
  response.headers.emplace_back("Cache-Control",
                                key.ends_with(".html") ? "no-cache" : "public, max-age=3600");
  // For HEAD the server sends the headers only, with the body's length.
  response.body = found->second.bytes;
  return response;
}

}  // namespace vantiquery
