// Site: one running site — its configuration, the library's classes over the platform's
// services, the keyword store, the application store and the engines' health — and the
// page contexts its requests run in. (What the administrator's pages keep is SiteAdmin's,
// host/admin/site_admin.h.)
//
// A page request gets a fresh Page (host/site/site_page.h) whose site folder is the site's; the
// page creates the library's objects by name through it, as the site's page scripts did.
// Harvest pages get HTTP clients that report each exchange (for the engines' health); the
// snapshot page and the admin tools get clients that connect to public addresses only,
// unless the site allows more ([site] snapshot_private_destinations, [admin]
// admin_private_destinations).
//
// Thread-safety: everything here may be used from every request thread at once.

#ifndef VANTIQUERY_HOST_SITE_SITE_H_
#define VANTIQUERY_HOST_SITE_SITE_H_

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/admin/site_keys.h"
#include "host/base/env.h"
#include "host/config/site_config.h"
#include "host/engines/address_resolver.h"
#include "host/engines/engine_health.h"
#include "host/engines/observed_file_system.h"
#include "host/engines/observed_http_client.h"
#include "host/site/application_store.h"
#include "host/site/site_page.h"
#include "src/frame/class_registry.h"
#include "src/frame/result.h"
#include "src/frame/services.h"
#include "src/frame/sql_services.h"
#include "src/platform/curl_http_client.h"

namespace vantiquery {

// Where the site writes lines for its operator (the error log).
using SiteLog = std::function<void(const std::string& line)>;

// The kinds of page the site makes: which HTTP clients a page's objects get.
enum class PageKind {
  kPlain,      // the registry's clients
  kHarvest,    // clients that report each exchange to the page's observer
  kSnapshot,   // clients that connect to public addresses only (unless the site allows more)
  kAdminTool,  // the same for the admin engine and source tests, under their own setting
};

// A request to engine `engine` (from 1) on its route `route` (from 0, in the engine's
// routes): how its page's clients leave the site, and what they send.
struct EngineRoute {
  size_t engine = 1;
  size_t route = 0;
};

// Told why a page's client refused a destination ("http://10.0.0.1/: 10.0.0.1 is a
// private address").
using RefusedDestination = std::function<void(const std::string& reason)>;

class Site {
 public:
  // Opens the site: makes its folders (Temp, the index folder, keyword, the data folder)
  // when they are missing, the keyword store and the class registry. Fails, saying which,
  // when one of them cannot be made. `more_classes`, when given, registers classes after the
  // library's and the platform's, in place of any of the same name (objects of a host's own, or
  // ones that fail on purpose in a test). `env`, when given, is the site's clocks and threads
  // instead of the machine's (DefaultEnv).
  static Result<std::unique_ptr<Site>> Open(
      SiteConfig config, SiteLog log, const std::function<void(ClassRegistry&)>& more_classes = {},
      std::shared_ptr<Env> env = nullptr);

  Site(const Site&) = delete;  // one site, many pages referring to it
  Site& operator=(const Site&) = delete;
  ~Site();  // keeps the engines' figures (SaveEngineFigures)

  const SiteConfig& config() const { return config_; }
  // The engines that harvests use: the configured ones, numbered from 1.
  size_t engine_count() const { return config_.engines.size(); }
  EngineHealth& health() { return health_; }
  const EngineHealth& health() const { return health_; }

  // The engines' redirect addresses resolved so far, kept for the site's update_days.
  AddressResolver& addresses() { return addresses_; }
  void Log(const std::string& line) const;
  // Logs `details` of a failure under a new reference ("R" and a number unique to this
  // process's start and order), which is what a page shows its user instead of them.
  std::string LogIncident(const std::string& details) const;
  // Logs, under a reference, why the keyword store cannot be opened (a page found it
  // closed); the reference.
  std::string LogStoreFailure() const;

  // A new page context. `observer` receives the exchanges of a harvest page's clients,
  // `files` the text files its objects write, `refused` each destination a snapshot or
  // admin tool page's clients refused (the site's log is told as well).
  // `route`, when given, is the engine and route the page's clients fetch for: they leave
  // the site by that route, send the engine's headers, and keep its cookies when it keeps
  // them. REQUIRES: the route is one of the engine's.
  std::unique_ptr<Page> NewPage(PageKind kind, HttpExchangeObserver observer = {},
                                FileWriteObserver files = {}, RefusedDestination refused = {},
                                std::optional<EngineRoute> route = std::nullopt) const;

  // A connection to the keyword store, as the site's pages connect (SQLConn's names).
  // Throws the store's ScriptError when it cannot be opened.
  std::unique_ptr<SqlConnection> OpenStore() const;
  // The local date and time, as the keyword store dates its rows.
  DateTime Now() const;
  // The site's clocks and threads: every time the host reads and every thread it starts.
  Env& env() const { return *env_; }

  // What the pages being received on this host may take at once.
  const ReceivingBudget& receiving_budget() const { return *http_settings_.budget; }

  // The key the site signs its harvest tokens with (shared by the hosts of the site).
  const SiteKey& harvest_key() const { return harvest_key_; }

  // Writes the engines' counts to this host's file in the data folder, from which the
  // next start of the host takes them back: the statistics outlive a restart. A failure
  // is logged. At most once in `every` unless it is zero.
  void SaveEngineFigures(std::chrono::seconds every = std::chrono::seconds(0));

 private:
  // Only Open makes a site; make_unique needs a public constructor, this key keeps it Open's.
  class OpenKey {
    OpenKey() = default;
    friend class Site;
  };

 public:
  Site(OpenKey, SiteConfig config, SiteLog log, std::shared_ptr<Env> env);

 private:
  SiteConfig config_;
  SiteLog log_;
  std::shared_ptr<Env> env_;
  const std::string incident_prefix_;  // from the host's start: references of hosts differ
  mutable std::atomic<unsigned long long> incidents_{0};
  std::string figures_file_;                  // "" until the site is open
  std::atomic<int64_t> figures_saved_at_{0};  // steady seconds of the last save
  std::shared_ptr<ClassRegistry> registry_;
  std::shared_ptr<SqlConnector> keyword_store_;
  SiteKey harvest_key_{};
  std::shared_ptr<ApplicationStore> application_;
  HttpClientSettings http_settings_;
  // By engine and route: the cookies kept for the engine there (nullptr: it keeps none).
  std::vector<std::vector<std::shared_ptr<CookieJar>>> cookie_jars_;
  EngineHealth health_;
  AddressResolver addresses_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_SITE_H_
