#include "host/site/site.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/config/site_paths.h"
#include "host/site/class_registry_setup.h"
#include "host/store/keyword_store_factory.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/platform/atomic_file.h"
#include "src/platform/curl_http_client.h"

namespace vantiquery {
namespace {

// The folders the pages write into; a page that finds one missing fails, so they are made
// when the site opens.
Result<void> MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return Failure("cannot make the folder " + path + ": " + error.message());
  return {};
}

// The key of the site's harvest tokens, shared through the data folder by the hosts of the
// site. A data folder that cannot hold it (it is broken, and so is an embedded store in
// it) leaves the site working with a key of this host's own, which only its own pages
// accept; the reason goes to the log.
SiteKey HarvestKey(const std::string& data_folder, const SiteLog& log) {
  Result<SiteKey> key = [&]() -> Result<SiteKey> {
    if (Result<void> made = MakeFolder(data_folder); !made) return Failure(made.error());
    return LoadOrCreateSiteKey(data_folder + "/harvest-token.key");
  }();
  if (key) return *key;
  if (log) log("the harvest token key: " + key.error() + "; this host uses a key of its own");
  return RandomSiteKey();
}

// How long the host waits for the keyword store to connect, as SQLConn does.
constexpr int kStoreTimeoutSeconds = 25;

// This host's file of engine figures: named by the machine and the address it listens
// on, so that hosts sharing the data folder keep theirs apart.
std::string EngineFiguresFileName(const SiteConfig& config) {
  char machine[256] = {};
  if (::gethostname(machine, sizeof(machine) - 1) != 0) machine[0] = '\0';
  std::string name =
      "engine-figures-" + std::string(machine) + "-" + ListenText(config.site.listen);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
    if (!plain) c = '_';
  }
  return name + ".json";
}

// What a page's clients log of a destination they refused, by the kind of page.
std::string RefusalLogPrefix(PageKind kind) {
  return kind == PageKind::kAdminTool ? "admin tool: refused destination "
                                      : "snapshot: refused destination ";
}

}  // namespace

Site::Site(OpenKey, SiteConfig config, SiteLog log, std::shared_ptr<Env> env)
    : config_(std::move(config)),
      log_(std::move(log)),
      env_(std::move(env)),
      incident_prefix_("R" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count() %
                                            1000000)),
      application_(std::make_shared<ApplicationStore>()),
      health_(
          [this] {
            std::vector<std::string> names;
            for (const EngineConfig& engine : config_.engines) names.push_back(engine.name);
            return names;
          }(),
          config_.health, env_->WallNow(),
          [this] {
            std::vector<std::vector<std::string>> routes;
            for (const EngineConfig& engine : config_.engines) {
              std::vector<std::string>& names = routes.emplace_back();
              for (const OutgoingRoute& route : engine.routes) names.push_back(route.name);
            }
            return routes;
          }()),
      addresses_(std::chrono::seconds(
          static_cast<int64_t>(std::max(0.0, config_.site.update_days) * 86400))) {}

Result<std::unique_ptr<Site>> Site::Open(SiteConfig config, SiteLog log,
                                         const std::function<void(ClassRegistry&)>& more_classes,
                                         std::shared_ptr<Env> env) {
  // Every engine leaves the site by some route: the site's when it names none of its own.
  if (config.outgoing.routes.empty()) config.outgoing.routes.emplace_back();
  for (EngineConfig& engine : config.engines) {
    if (engine.routes.empty()) engine.routes = config.outgoing.routes;
  }
  auto site = std::make_unique<Site>(OpenKey(), std::move(config), std::move(log),
                                     env != nullptr ? std::move(env) : DefaultEnv());
  const SiteConfig& settings = site->config_;
  for (const std::string& folder :
       {SitePath(settings, std::string(kEngineResultFolder)),
        SitePath(settings, settings.site.index_folder), SitePath(settings, "keyword")}) {
    if (Result<void> made = MakeFolder(folder); !made) return Failure(made.error());
  }

  Result<std::shared_ptr<SqlConnector>> store = MakeKeywordStore(settings);
  if (!store) return Failure("the keyword store: " + store.error());

  // Every page the site fetches counts against one budget; an engine's or a source's page
  // is read up to its own cap, a snapshot's up to the snapshot's.
  site->http_settings_.max_body_bytes = static_cast<size_t>(settings.limits.engine_page_bytes);
  site->http_settings_.user_agent = settings.outgoing.user_agent;
  site->http_settings_.accept_language = settings.outgoing.accept_language;
  for (const EngineConfig& engine : settings.engines) {
    std::vector<std::shared_ptr<CookieJar>>& jars = site->cookie_jars_.emplace_back();
    for (size_t route = 0; route < engine.routes.size(); ++route) {
      jars.push_back(engine.cookies ? std::make_shared<CookieJar>() : nullptr);
    }
  }
  site->http_settings_.budget =
      std::make_shared<ReceivingBudget>(static_cast<size_t>(settings.limits.receiving_bytes));
  site->keyword_store_ = *store;
  RegistrySetup setup = RegistrySetupFor(settings);
  setup.clock = site->env_;
  setup.keyword_store = std::move(*store);
  setup.http = site->http_settings_;
  site->registry_ = MakeClassRegistry(setup, more_classes);

  const std::string data_folder = SitePath(settings, settings.database.data_folder);
  site->harvest_key_ = HarvestKey(data_folder, site->log_);
  // The engines' counts this host kept at its last stop, in a file of its own (the hosts
  // of one site may share its data folder).
  if (Result<void> made = MakeFolder(data_folder); !made) {
    site->Log("the engines' figures are not kept: " + made.error());
  } else {
    site->figures_file_ = data_folder + "/" + EngineFiguresFileName(settings);
  }
  if (std::ifstream in{site->figures_file_, std::ios::binary}; in && !site->figures_file_.empty()) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!site->health_.RestoreFigures(text)) {
      site->Log("the engines' figures in " + site->figures_file_ +
                " are unreadable: counting anew");
    }
  }
  return site;
}

Site::~Site() { SaveEngineFigures(); }

void Site::SaveEngineFigures(std::chrono::seconds every) {
  if (figures_file_.empty()) return;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(env_->SteadyNow().time_since_epoch())
          .count();
  int64_t last = figures_saved_at_.load();
  if (every.count() > 0 &&
      (now - last < every.count() || !figures_saved_at_.compare_exchange_strong(last, now))) {
    return;
  }
  figures_saved_at_.store(now);
  const Result<void> written =
      ReplaceFileContents(figures_file_, health_.SavedFigures(), 0644, AtomicFile::Sync::kNo);
  if (!written) Log("keeping the engines' figures: " + written.error());
}

void Site::Log(const std::string& line) const {
  if (log_) log_(line);
}

std::string Site::LogIncident(const std::string& details) const {
  const std::string reference = incident_prefix_ + "-" + std::to_string(++incidents_);
  Log("[" + reference + "] " + details);
  return reference;
}

std::unique_ptr<Page> Site::NewPage(PageKind kind, HttpExchangeObserver observer,
                                    FileWriteObserver files, RefusedDestination refused,
                                    std::optional<EngineRoute> route) const {
  PageSettings settings{config_.site_folder, "", config_.site.code_page};
  if (files) {
    settings.file_systems = [files](std::shared_ptr<ScriptObject> file_system) {
      auto service = std::dynamic_pointer_cast<FileSystem>(file_system);
      return service == nullptr ? file_system
                                : std::shared_ptr<ScriptObject>(ObserveFileSystem(service, files));
    };
  }
  const bool public_only =
      (kind == PageKind::kSnapshot && !config_.site.snapshot_private_destinations) ||
      (kind == PageKind::kAdminTool && !config_.admin.admin_private_destinations);
  HttpClientSettings clients = http_settings_;
  const bool own_clients = public_only || kind == PageKind::kSnapshot || route.has_value();
  if (route) {
    const EngineConfig& engine = config_.engines.at(route->engine - 1);
    const OutgoingRoute& way = engine.routes.at(route->route);
    if (way.kind == OutgoingRoute::Kind::kBind) clients.source_address = way.address;
    if (way.kind == OutgoingRoute::Kind::kProxy) {
      clients.proxy = way.address;
      clients.proxy_user = way.user;
      clients.proxy_password = way.password;
    }
    clients.headers = engine.headers;
    clients.cookies = cookie_jars_.at(route->engine - 1).at(route->route);
  }
  if (own_clients) {
    if (kind == PageKind::kSnapshot) {
      clients.max_body_bytes = static_cast<size_t>(config_.limits.snapshot_page_bytes);
    }
    clients.public_destinations_only = public_only;
    clients.on_refused_destination = [log = log_, prefix = RefusalLogPrefix(kind),
                                      refused](const std::string& reason) {
      if (log) log(prefix + reason);
      if (refused) refused(reason);
    };
  }
  if (own_clients || observer) {
    // The admin tools show what they fetched: their observer gets the page too.
    const bool keep_body = kind == PageKind::kAdminTool;
    settings.http_clients = [clients, observer, keep_body](std::u16string_view name) {
      std::shared_ptr<HttpClient> client = MakeCurlHttpClient(clients, std::u16string(name));
      return std::shared_ptr<ScriptObject>(observer ? ObserveHttpClient(client, observer, keep_body)
                                                    : client);
    };
  }
  return std::make_unique<Page>(std::move(settings), registry_, application_);
}

std::string Site::LogStoreFailure() const {
  std::string reason = "the keyword store could not be opened";
  try {
    OpenStore();
    reason += " (it opens again now)";
  } catch (const ScriptError& error) {
    reason += ": " + std::string(error.what());
  }
  return LogIncident(reason);
}

std::unique_ptr<SqlConnection> Site::OpenStore() const {
  const DatabaseConfig& database = config_.database;
  // The names the site's pages give SQLConn; the password stays with the store, which
  // sends the configured one to its own server only.
  return keyword_store_->Open(
      SqlConnString(Utf8ToUtf16(database.server.empty() ? "localhost" : database.server),
                    Utf8ToUtf16(database.user), u"", Utf8ToUtf16(database.name)),
      kStoreTimeoutSeconds);
}

DateTime Site::Now() const { return env_->Now(); }

}  // namespace vantiquery
