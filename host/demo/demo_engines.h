// DemoEngines: a few made-up search engines and pages, served on loopback beside the site
// by `vantiquery serve --demo`, so that the whole flow can be seen and tested without a
// network.
//
//   /gbk/s?wd=K            a result page in GBK (the keyword sent in GBK)
//   /utf8/search?q=K       a result page in UTF-8 (the keyword sent in UTF-8)
//   /slow/search?q=K       the UTF-8 page, after two seconds
//   /timed/<ms>/search?q=K the UTF-8 page after <ms> milliseconds (at most 10 s)
//   /blocked/s?q=K         403 with a "too many requests" page, as a blocking engine does
//   /related?q=K           a page of related keywords (the keyword sent in GBK)
//   /page/<engine>/<n>?k=K an article about K, for the snapshot
// Each result page holds ten items; the first item of the GBK and the UTF-8 engines has
// the same address, so the merged list shows both engines as its sources.
//
// The demo site's configuration names the engines with "{demo}" in place of the address
// these are served at; DemoAddress fills it in (and opens the admin tests to loopback).
//
// Thread-safety: Handle may be called from many threads at once.

#ifndef VANTIQUERY_HOST_DEMO_DEMO_ENGINES_H_
#define VANTIQUERY_HOST_DEMO_DEMO_ENGINES_H_

#include <string>
#include <string_view>

#include "host/config/site_config.h"
#include "host/server/http_server.h"
#include "src/frame/mutex.h"

namespace vantiquery {

class DemoEngines : public HttpHandler {
 public:
  // `address`: "127.0.0.1:PORT", where the engines are served (for the links they write).
  explicit DemoEngines(std::string address) : address_(std::move(address)) {}

  bool MayWait(const HttpRequest& request) const override;
  HttpResponse Handle(const HttpRequest& request) override;

  // Once the server has its port.
  void set_address(std::string address);

 private:
  std::string address() const;

  mutable Mutex mutex_;
  std::string address_ GUARDED_BY(mutex_);
};

// Replaces "{demo}" in the engines' and the related source's addresses by `address`, and
// lets the admin engine and source tests fetch non-public addresses, as they must to
// reach the demo engines on loopback.
void DemoAddress(SiteConfig& config, const std::string& address);

// The demo site's configuration (site/demo/site.toml, built in): what `--demo` serves when
// the site folder has no site.toml of its own.
std::string_view DemoSiteToml();

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_DEMO_DEMO_ENGINES_H_
