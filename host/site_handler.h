// SiteHandler: the site as the HTTP layer sees it — which address is which page, which
// pages may wait on the network, the site's own static files and the keyword index files.
//
// Addresses:
//   /  /index.html  /search.html          the site's pages (in its code page)
//   /css/...  /js/...  and other files    the site's static folder
//   /index/<KeywordCode>.xml              the keyword index files (the site's index folder)
//   /search.asp /download.asp /polymerizer.asp /related.asp /snapshot.asp   search pages
//   /admin/...                            the administrator's pages
//   /api/search /api/related /api/stats   the JSON interface
// Only the admin pages take POST. A path with "..", a dot file or anything outside those
// folders is not found. A page that fails is answered with a 500 page naming the error's
// number and description; the error goes to the site's log and the host goes on.
//
// Thread-safety: Handle and MayWait are called from many server threads at once.

#ifndef VANTIQUERY_HOST_SITE_HANDLER_H_
#define VANTIQUERY_HOST_SITE_HANDLER_H_

#include <map>
#include <memory>
#include <string>

#include "host/server/http_server.h"
#include "host/site.h"

namespace vantiquery {

class SiteHandler : public HttpHandler {
 public:
  // Reads the static folder into memory (the site's pages made ready in its code page).
  // Returns an error message instead when the folder cannot be read.
  struct CreateResult {
    std::shared_ptr<SiteHandler> handler;
    std::string error;
  };
  static CreateResult Create(std::shared_ptr<Site> site);

  bool MayWait(const HttpRequest& request) const override;
  HttpResponse Handle(const HttpRequest& request) override;

 private:
  struct StaticFile {
    std::string content_type;
    std::string bytes;
  };

  explicit SiteHandler(std::shared_ptr<Site> site) : site_(std::move(site)) {}
  HttpResponse Route(const HttpRequest& request);
  HttpResponse StaticAnswer(const std::string& path) const;

  std::shared_ptr<Site> site_;
  std::map<std::string, StaticFile> static_files_;  // by path ("/css/site.css"); read-only
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_HANDLER_H_
