#include "host/config/site_config.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "host/config/engine_reader.h"
#include "host/config/table_reader.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/libxml2_html.h"
#include "src/platform/pcre2_regex.h"

namespace vantiquery {

ItemSelectors EngineSelectors(const EngineConfig& engine) {
  return ItemSelectors{Utf8ToUtf16(engine.item_xpath), Utf8ToUtf16(engine.url_xpath),
                       Utf8ToUtf16(engine.title_xpath), Utf8ToUtf16(engine.content_xpath)};
}

const char* StoreBackendName(StoreBackend backend) {
  return backend == StoreBackend::kOdbc ? "odbc" : "sqlite";
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::optional<uint64_t> port = ParseDecimal(text.substr(colon + 1), 65535);
  if (host.empty() || !port) return std::nullopt;
  return ListenAddress{std::string(host), static_cast<int>(*port)};
}

std::string ListenText(const ListenAddress& listen) {
  const bool ipv6 = listen.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + listen.host + "]" : listen.host) + ":" + std::to_string(listen.port);
}

std::string SiteConfigPath(const std::string& site_folder, const std::string& config_file) {
  return config_file.empty() ? site_folder + "/site.toml" : config_file;
}

Result<SiteConfig> LoadSiteConfig(const std::string& site_folder, const std::string& config_file) {
  if (site_folder.empty()) {
    return Failure("the site folder is empty; name the site's folder (\".\" for the current one)");
  }
  SiteConfig config;
  config.site_folder = site_folder;
  const std::string file = SiteConfigPath(site_folder, config_file);
  std::error_code missing;
  if (!std::filesystem::exists(file, missing)) {
    if (config_file.empty() && !missing) return config;
    return Failure("the configuration file " + file + " does not exist" +
                   (missing ? ": " + missing.message() : std::string()));
  }

  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return Failure("cannot read the configuration file " + file);
  return ReadSiteConfig(site_folder, text, file);
}

Result<SiteConfig> ReadSiteConfig(const std::string& site_folder, std::string_view text,
                                  const std::string& file) {
  if (site_folder.empty()) {
    return Failure("the site folder is empty; name the site's folder (\".\" for the current one)");
  }
  SiteConfig config;
  config.site_folder = site_folder;
  toml::table root;
  try {
    root = toml::parse(text, file);
  } catch (const toml::parse_error& error) {
    return Failure(Where(file, error.source()) + ": " + std::string(error.description()));
  }
  std::map<std::string, std::string> line_of;  // "file:line" of each key read
  const auto at = [&](const std::string& key) {
    const auto found = line_of.find(key);
    return found == line_of.end() ? file : found->second;
  };

  for (const auto& [key, value] : root) {
    static const std::set<std::string_view> kTables = {
        "site",    "threads",    "limits", "harvest",  "admin",   "health",
        "related", "dictionary", "engine", "database", "outgoing"};
    if (!kTables.contains(key.str())) {
      return Failure(Where(file, value.source()) + ": unknown key " + std::string(key.str()));
    }
  }

  SiteSettings& site = config.site;
  TableReader site_reader(file, "site.");
  std::string listen = ListenText(site.listen);
  site_reader.Text("listen", &listen)
      .Text("static_folder", &site.static_folder)
      .Integer("code_page", &site.code_page, 0, 65535)
      .Text("index_folder", &site.index_folder)
      .Number("update_days", &site.update_days)
      .Boolean("source_lists", &site.source_lists)
      .Text("snapshot_charset", &site.snapshot_charset)
      .Boolean("snapshot_private_destinations", &site.snapshot_private_destinations)
      .Integer("harvest_seconds", &site.harvest_seconds, 1, 600)
      .Integer("results_per_page", &site.results_per_page, 1, 100);
  TableReader threads_reader(file, "threads.");
  threads_reader.Integer("io", &config.threads.io, 1, 64)
      .Integer("waiting", &config.threads.waiting, 1, 4096);
  LimitsConfig& limits = config.limits;
  TableReader limits_reader(file, "limits.");
  limits_reader.Integer("engine_page_bytes", &limits.engine_page_bytes, 1024, 1 << 30)
      .Integer("snapshot_page_bytes", &limits.snapshot_page_bytes, 1024, 1 << 30)
      .Integer("receiving_bytes", &limits.receiving_bytes, 1 << 20, 1 << 30)
      .Integer("snapshot_markings", &limits.snapshot_markings, 0, 1000000);
  HarvestConfig& harvest = config.harvest;
  TableReader harvest_reader(file, "harvest.");
  harvest_reader.Integer("max_in_flight", &harvest.max_in_flight, 1, 10000)
      .Integer("queue", &harvest.queue, 0, 100000)
      .Integer("queue_seconds", &harvest.queue_seconds, 0, 600)
      .Number("client_per_minute", &harvest.client_per_minute)
      .Integer("client_burst", &harvest.client_burst, 1, 100000)
      .TextList("trusted_proxies", &harvest.trusted_proxies)
      .Integer("anew_window_seconds", &harvest.anew_window_seconds, 0, 3600)
      .Integer("partial_fresh_minutes", &harvest.partial_fresh_minutes, 0, 7 * 24 * 60)
      .NumberOrOff("forget_uncached_days", &harvest.forget_uncached_days);
  std::string secure_cookie = "auto";
  TableReader admin_reader(file, "admin.");
  admin_reader.Text("password_hash", &config.admin.password_hash)
      .Integer("session_minutes", &config.admin.session_minutes, 1, 7 * 24 * 60)
      .Text("secure_cookie", &secure_cookie)
      .Boolean("admin_private_destinations", &config.admin.admin_private_destinations)
      .Refused("password",
               "run `vantiquery admin-password`, which stores a salted hash as password_hash");
  TableReader health_reader(file, "health.");
  health_reader
      .Integer("failures_before_suspension", &config.health.failures_before_suspension, 1, 1000)
      .Integer("suspension_seconds", &config.health.suspension_seconds, 1, 86400)
      .Integer("suspension_max_seconds", &config.health.suspension_max_seconds, 1, 7 * 86400)
      .Integer("no_items_alarm", &config.health.no_items_alarm, 1, 1000);
  TableReader related_reader(file, "related.");
  related_reader.Text("url", &config.related.url)
      .Text("charset", &config.related.charset)
      .Text("keyword_start", &config.related.keyword_start)
      .Text("keyword_end", &config.related.keyword_end)
      .Number("fresh_days", &config.related.fresh_days);
  TableReader dictionary_reader(file, "dictionary.");
  dictionary_reader.Text("folder", &config.dictionary.folder);
  DatabaseConfig& database = config.database;
  TableReader database_reader(file, "database.");
  std::string backend = StoreBackendName(database.backend);
  std::string dialect = "postgres";
  database_reader.Text("backend", &backend)
      .Text("data_folder", &database.data_folder)
      .Text("name", &database.name)
      .Text("user", &database.user)
      .Text("driver", &database.driver)
      .Text("dialect", &dialect)
      .Text("port", &database.port)
      .Text("server", &database.server)
      .Text("password_env", &database.password_env)
      .Text("password_file", &database.password_file)
      .Refused("password",
               "name an environment variable (password_env) or an owner-only file "
               "(password_file)");
  OutgoingConfig& outgoing = config.outgoing;
  std::vector<std::string> route_texts;
  TableReader outgoing_reader(file, "outgoing.");
  outgoing_reader.TextList("routes", &route_texts)
      .Text("user_agent", &outgoing.user_agent)
      .Text("accept_language", &outgoing.accept_language);
  for (const auto& [name, reader] :
       std::initializer_list<std::pair<std::string_view, TableReader*>>{
           {"outgoing", &outgoing_reader},
           {"site", &site_reader},
           {"threads", &threads_reader},
           {"limits", &limits_reader},
           {"harvest", &harvest_reader},
           {"admin", &admin_reader},
           {"health", &health_reader},
           {"related", &related_reader},
           {"dictionary", &dictionary_reader},
           {"database", &database_reader}}) {
    const Result<const toml::table*> table = TableAt(root, name, file);
    if (!table) return Failure(table.error());
    if (*table == nullptr) continue;
    if (Result<void> read = reader->Read(**table, &line_of); !read) return Failure(read.error());
  }

  if (line_of.contains("outgoing.routes")) {
    Result<std::vector<OutgoingRoute>> routes =
        ReadRoutes(route_texts, line_of["outgoing.routes"] + ": outgoing.routes");
    if (!routes) return Failure(routes.error());
    outgoing.routes = std::move(*routes);
  }
  for (const auto& [key, header] :
       {std::pair<const char*, const std::string*>{"outgoing.user_agent", &outgoing.user_agent},
        {"outgoing.accept_language", &outgoing.accept_language}}) {
    if (header->find_first_of("\r\n") != std::string::npos) {
      return Failure(line_of[key] + ": " + key + " is sent as a header: one line, no line break");
    }
  }

  if (const toml::node* engines = root.get("engine")) {
    const toml::array* list = engines->as_array();
    if (list == nullptr) {
      return Failure(Where(file, engines->source()) + ": engines are written as [[engine]] tables");
    }
    for (const toml::node& entry : *list) {
      const toml::table* engine_table = entry.as_table();
      if (engine_table == nullptr) {
        return Failure(Where(file, entry.source()) + ": engines are written as [[engine]] tables");
      }
      Result<EngineConfig> engine =
          ReadEngine(*engine_table, file, config.engines.size() + 1, config.outgoing);
      if (!engine) return Failure(engine.error());
      config.engines.push_back(std::move(*engine));
    }
  }

  {
    // The index files are served to browsers and named to the pages by a site path.
    const std::filesystem::path index(site.index_folder);
    bool inside = !site.index_folder.empty() && index.is_relative();
    for (const auto& part : index) inside = inside && part != "..";
    if (!inside) {
      return Failure(at("site.index_folder") + ": site.index_folder \"" + site.index_folder +
                     "\" must be a folder inside the site folder (a relative path)");
    }
  }
  if (site.code_page != 936 && site.code_page != 65001) {
    return Failure(at("site.code_page") + ": site.code_page must be 936 or 65001, not " +
                   std::to_string(site.code_page));
  }
  if (config.health.suspension_max_seconds < config.health.suspension_seconds) {
    return Failure(at("health.suspension_max_seconds") +
                   ": health.suspension_max_seconds is below suspension_seconds");
  }
  if (secure_cookie == "auto") {
    config.admin.secure_cookie = SecureCookie::kAuto;
  } else if (secure_cookie == "always") {
    config.admin.secure_cookie = SecureCookie::kAlways;
  } else if (secure_cookie == "never") {
    config.admin.secure_cookie = SecureCookie::kNever;
  } else {
    return Failure(at("admin.secure_cookie") +
                   ": admin.secure_cookie must be \"auto\", \"always\" or \"never\", not \"" +
                   secure_cookie + "\"");
  }
  if (const std::optional<ListenAddress> address = ParseListenAddress(listen)) {
    site.listen = *address;
  } else {
    return Failure(at("site.listen") +
                   ": site.listen must be an address, \":\" and a port (\"127.0.0.1:8080\", "
                   "\"[::1]:8080\"), not \"" +
                   listen + "\"");
  }
  if (backend == "sqlite") {
    database.backend = StoreBackend::kSqlite;
  } else if (backend == "odbc") {
    database.backend = StoreBackend::kOdbc;
  } else {
    return Failure(at("database.backend") +
                   ": database.backend must be \"sqlite\" or \"odbc\", not \"" + backend + "\"");
  }
  if (database.backend == StoreBackend::kOdbc && database.driver.empty()) {
    return Failure(file + ": database.driver names the ODBC driver and is missing");
  }
  if (dialect == "postgres") {
    database.dialect = SqlDialect::kPostgres;
  } else if (dialect == "sqlserver") {
    database.dialect = SqlDialect::kSqlServer;
  } else {
    return Failure(at("database.dialect") +
                   ": database.dialect must be \"postgres\" or \"sqlserver\", not \"" + dialect +
                   "\"");
  }
  return config;
}

}  // namespace vantiquery
