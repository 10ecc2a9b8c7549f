// SiteRouter: the site as the HTTP layer sees it. One table states, once for each address,
// which methods it takes, whether its page may wait on the network (it then runs on the
// server's waiting pool), the limits its requests are held to, how it speaks (the site's
// pages, or the JSON interface) and the page that answers it.
//
// The addresses are the table's (MakeRoutes), and no list is kept beside it: the site's
// pages, the search pages, the administrator's, the JSON interface's, and below "/" the
// static folder and the keyword index files. A method an address does not take is answered 405 with
// Allow. A path with "..", a dot file or anything outside those folders is not found. A page that
// fails is answered 500 in the route's own form (an HTML page in the site's frame naming the
// error's number and description, or JSON for /api/...); the error goes to the site's log and the
// host goes on.
//
// Thread-safety: Handle and MayWait are called from many server threads at once.

#ifndef VANTIQUERY_HOST_SITE_ROUTER_H_
#define VANTIQUERY_HOST_SITE_ROUTER_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/admin/site_admin.h"
#include "host/harvest/harvest_coordinator.h"
#include "host/pages/page_request.h"
#include "host/search/cached_answers.h"
#include "host/server/http_server.h"
#include "host/site/site.h"
#include "src/frame/result.h"

namespace vantiquery {

// The methods a route takes, as a set of bits.
enum Methods : unsigned {
  kGet = 1,
  kHead = 2,
  kPost = 4,
  kGetOrHead = kGet | kHead,
  kAnyMethod = kGet | kHead | kPost,
};

// When a route's page may wait (on the network, on a database server, on a slow hash).
enum class Waits {
  kNever,   // answered on an I/O thread
  kAlways,  // fetches from the network
  kOnPost,  // a form posted to it runs something slow
  // On an I/O thread when the keyword store is the site's own file: the page moves to the
  // waiting pool itself when it finds it must wait (a search that harvests). Always on
  // the waiting pool with a database server.
  kWhenItMust,
};

// How a route speaks.
enum class Speaks {
  kSitePages,  // its query is read in the site's code page; its errors are HTML pages
  kJson,       // UTF-8 both ways; its errors are {"error": ...}
};

// The limits a route's requests are held to.
struct RouteLimits {
  // The longest query string (bytes as sent) the page reads: a longer one is answered 414
  // before anything of it is decoded.
  size_t max_query_bytes = 4096;
};

struct Route {
  std::string_view path;  // the address; with `below`, every address under it too
  bool below = false;
  unsigned methods = kGetOrHead;
  Waits waits = Waits::kNever;
  RouteLimits limits;
  Speaks speaks = Speaks::kSitePages;
  std::function<HttpResponse(const PageRequest& request)> page;
};

// The folder of the site's static pages: [site] static_folder, against the site folder;
// when none is named, the site folder's static/, else the installed pages, else the
// source tree's of this build. Fails naming what it looked for.
Result<std::filesystem::path> FindStaticFolder(const SiteConfig& config);

class SiteRouter : public HttpHandler {
 public:
  // Reads the static folder into memory (the site's pages framed and made ready in its
  // code page), opens what the administrator's pages keep (SiteAdmin) and builds the route
  // table. Fails when the folder cannot be read, a page states a frame that cannot be
  // made, or the admin sessions cannot be opened.
  static Result<std::shared_ptr<SiteRouter>> Create(std::shared_ptr<Site> site);

  bool MayWait(const HttpRequest& request) const override;
  HttpResponse Handle(const HttpRequest& request) override;
  // Counted as the site's fault, under a reference in the site's log.
  void RecordFault(const std::string& what) override;

  // The route that answers `path`: the one that names it, else the deepest one above it.
  const Route& RouteFor(std::string_view path) const;

  HarvestCoordinator& harvests() { return *harvests_; }
  // search.asp's answers for keywords whose results are cached; a harvest beginning here
  // forgets those of its code.
  CachedAnswers& answers() { return *answers_; }
  SiteAdmin& admin() { return *admin_; }

 private:
  struct StaticFile {
    std::string content_type;
    std::string bytes;
  };

  // Only Create makes a router; make_unique needs a public constructor, this key keeps it
  // Create's.
  class CreateKey {
    CreateKey() = default;
    friend class SiteRouter;
  };

 public:
  SiteRouter(CreateKey, std::shared_ptr<Site> site);

 private:
  Result<void> LoadStaticFolder();
  std::vector<Route> MakeRoutes();
  HttpResponse Answer(const Route& route, const HttpRequest& request);
  // `answer` for `request` on `route`, a failure answered in the route's own form.
  HttpResponse Guarded(const Route& route, const HttpRequest& request,
                       const std::function<HttpResponse()>& answer);
  HttpResponse StaticAnswer(const std::string& path) const;

  std::shared_ptr<Site> site_;
  std::unique_ptr<SiteAdmin> admin_;
  std::unique_ptr<CachedAnswers> answers_;
  // The site's harvests; declared after the site and the answers, so that it ends (and
  // waits for the harvests in flight) before they do.
  std::unique_ptr<HarvestCoordinator> harvests_;
  std::map<std::string, StaticFile> static_files_;  // by path ("/css/site.css"); read-only
  std::vector<Route> routes_;                       // read-only once made
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_ROUTER_H_
