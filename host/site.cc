/*
 * Opens a site from its configuration and then hands out what its requests need: pages, library
 * components and the argument lists for their methods. Open prepares the folders, the SQL
 * connector, the class registry and, when an admin password is set, the sessions; the first of
 * these that reports an error ends it with that text and no site. Pages made later share one
 * registry and one application store, and differ in the HTTP clients they get. Stored results are
 * read straight from the index folder, without a page.
 */
#include "host/site.h"

#include <filesystem>
#include <system_error>

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/library.h"
#include "src/platform/curl_http_client.h"
#include "src/platform/linux_platform.h"
#include "src/platform/pugixml_document.h"

namespace vantiquery {
namespace {

// The folders the pages write into; a page that finds one missing fails, so they are made
// when the site opens.
std::string MakeFolder(const std::string& path) {
  std::error_code error;
  // A folder that already exists is not an error, so opening the same site again passes here.
  std::filesystem::create_directories(path, error);
  if (error) return "cannot make the folder " + path + ": " + error.message();
  return "";
}

ScriptValue TextValue(const std::string& utf8) { return ScriptValue(Utf8ToUtf16(utf8)); }

}  // namespace

Site::Site(SiteConfig config, SiteLog log)
    : config_(std::move(config)),
      log_(std::move(log)),
      application_(std::make_shared<ApplicationStore>()),
      health_(
          [this] {
            // Reads `config_` because the parameter has been moved from by now. This relies on
            // `config_` being initialized before `health_`.
            std::vector<std::string> names;
            for (const EngineConfig& engine : config_.engines) names.push_back(engine.name);
            return names;
          }(),
          config_.health) {}

Site::OpenResult Site::Open(SiteConfig config, SiteLog log,
                            const std::function<void(ClassRegistry&)>& more_classes) {
  std::unique_ptr<Site> site(new Site(std::move(config), std::move(log)));
  // `config` was moved into the site, so the rest of this function must read the settings from
  // there.
  const SiteConfig& settings = site->config_;
  for (const std::string& folder :
       {SitePath(settings, "Temp"), SitePath(settings, settings.site.index_folder),
        SitePath(settings, "keyword")}) {
    std::string error = MakeFolder(folder);
    if (!error.empty()) return {nullptr, error};
  }

  ConnectorResult store = MakeSqlConnector(settings);
  if (store.connector == nullptr) return {nullptr, "the keyword store: " + store.error};
  // Copies the platform's services into an object of this site, which then gets the site's own
  // connector and word list folder.
  auto services = std::make_shared<Services>(*MakeLinuxServices());
  services->sql = store.connector;
  services->word_list_folder = WordListFolder(settings);
  site->services_ = services;

  // Must be set before `platform.http` takes these settings below, or the registered clients would
  // not report refusals. The callback holds a copy of the log function and no pointer to the site,
  // so it does not depend on how long the site lives.
  site->http_settings_.on_refused_destination = [log = site->log_](const std::string& reason) {
    if (log) log("snapshot: refused destination " + reason);
  };
  site->registry_ = std::make_shared<ClassRegistry>();
  RegisterLibraryClasses(*site->registry_, services);
  PlatformConfig platform;
  platform.system_folder = SystemFolder(settings.site_folder);
  platform.http = site->http_settings_;
  RegisterLinuxHostServices(*site->registry_, platform);
  // Runs after the library and platform registrations, so the caller's classes are added to a
  // registry that already holds those.
  if (more_classes) more_classes(*site->registry_);

  // Without a password hash, `sessions_` stays empty and neither the data folder nor the key file
  // is touched here.
  if (!settings.admin.password_hash.empty()) {
    const std::string data_folder = SitePath(settings, settings.database.data_folder);
    std::string error = MakeFolder(data_folder);
    if (!error.empty()) return {nullptr, error};
    SessionKeyResult key = LoadOrCreateSessionKey(data_folder + "/admin-session.key");
    if (!key.key) return {nullptr, "the admin session key: " + key.error};
    site->sessions_.emplace(*key.key, settings.admin.password_hash,
                            std::chrono::minutes(settings.admin.session_minutes));
  }
  return {std::move(site), ""};
}

void Site::Log(const std::string& line) const {
  if (log_) log_(line);
}

std::unique_ptr<Page> Site::NewPage(PageKind kind, HttpExchangeObserver observer) const {
  PageSettings settings{config_.site_folder, "", config_.site.code_page};
  // The observer matters only for a harvest page. A snapshot page gets clients limited to public
  // destinations unless the configuration allows private ones. In all other cases `http_clients`
  // stays as PageSettings sets it up.
  if (kind == PageKind::kHarvest && observer) {
    settings.http_clients = [settings = http_settings_,
                             observer](std::u16string_view name) -> std::shared_ptr<ScriptObject> {
      return ObserveHttpClient(MakeCurlHttpClient(settings, std::u16string(name)), observer);
    };
  } else if (kind == PageKind::kSnapshot && !config_.site.snapshot_private_destinations) {
    // The restriction goes into a copy, because `http_settings_` also serves the harvest pages,
    // which do not get it here.
    HttpClientSettings public_only = http_settings_;
    public_only.public_destinations_only = true;
    settings.http_clients = [public_only](std::u16string_view name) {
      return std::shared_ptr<ScriptObject>(MakeCurlHttpClient(public_only, std::u16string(name)));
    };
  }
  return std::make_unique<Page>(std::move(settings), registry_, application_);
}

std::shared_ptr<Component> Site::CreateComponent(Page& page, std::u16string_view prog_id) {
  // The cast gives null both for a null object and for one that is not a Component, so the two end
  // in the same script error.
  auto component = std::dynamic_pointer_cast<Component>(
      page.scripting_context()->server()->CreateObject(prog_id));
  if (component == nullptr) {
    throw MakeError(kCannotCreateObject, "Server.CreateObject",
                    "'" + Utf16ToUtf8(prog_id) + "' is not a class of the library");
  }
  return component;
}

ScriptValue Site::Call(Component& component, std::u16string_view method,
                       std::vector<ScriptValue> args) {
  // Fills up missing trailing arguments with default values: two arguments for a method of five
  // parameters become five. Surplus arguments and unknown method names go on unchanged to
  // InvokeByName.
  const std::optional<int32_t> id = component.MemberId(method);
  if (id && args.size() < component.Method(*id)->params.size()) {
    args.resize(component.Method(*id)->params.size());
  }
  return component.InvokeByName(method, args);
}

std::vector<ScriptValue> Site::DatabaseArguments() const {
  const DatabaseConfig& database = config_.database;
  // The password stays empty: the store uses the one the configuration names, and only for
  // its own server.
  return {TextValue(database.server.empty() ? "localhost" : database.server),
          TextValue(database.user), ScriptValue(u""), TextValue(database.name)};
}

std::vector<ScriptValue> Site::EngineProfile(size_t engine, const std::u16string& keyword) const {
  // `engine` counts from 1, so engine 1 is the first entry. A 0 wraps around to the largest
  // size_t, and at() throws for it just as for a number past the end.
  const EngineConfig& profile = config_.engines.at(engine - 1);
  const auto optional_text = [](const std::optional<std::string>& value) {
    return value ? TextValue(*value) : ScriptValue::Null();
  };
  // The receiving method takes these by position, so the order must match its parameters. Null
  // keeps an unset header name or error text apart from an empty one.
  return {ScriptValue(static_cast<int32_t>(engine)),
          ScriptValue(keyword),
          TextValue(profile.name),
          TextValue(profile.url),
          ScriptValue(static_cast<int32_t>(profile.keyword_utf8 ? 1 : 0)),
          TextValue(profile.charset),
          optional_text(profile.header_name),
          TextValue(profile.header_value),
          optional_text(profile.error_html),
          TextValue(profile.item_start),
          TextValue(profile.item_end),
          TextValue(profile.url_start),
          TextValue(profile.url_end),
          TextValue(profile.url_filtration),
          TextValue(profile.title_start),
          TextValue(profile.title_end),
          TextValue(profile.title_filtration),
          TextValue(profile.content_start),
          TextValue(profile.content_end),
          TextValue(profile.content_filtration)};
}

std::u16string Site::IndexFolderArgument() const { return Utf8ToUtf16(config_.site.index_folder); }

std::optional<std::vector<IndexItem>> Site::ReadIndexItems(const std::u16string& keyword) const {
  const std::string path = SitePath(
      config_, config_.site.index_folder + "/" + Utf16ToUtf8(KeywordEncode(keyword)) + ".xml");
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // `error` is tested first because a failed file_size returns the largest uintmax_t, which would
  // pass the size test. A missing or too small file gives nothing and is not logged, unlike one
  // that fails to load below.
  if (error || size < static_cast<uintmax_t>(kSmallestReadableFile)) return std::nullopt;
  std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    const XmlNode list = LoadList(*document, path);
    std::vector<IndexItem> items;
    for (const XmlNode& item : list.Children()) {
      const std::vector<XmlNode> fields = item.Children();
      // Fields are taken by position, so an item with fewer than four is left out, and children
      // after the fourth are ignored.
      if (fields.size() < 4) continue;
      items.push_back(
          IndexItem{fields[0].Text(), fields[1].Text(), fields[2].Text(), fields[3].Text()});
    }
    // A list without usable items gives an empty vector, which callers can tell from nullopt, the
    // answer for a file that could not be read.
    return items;
  } catch (const ScriptError& failure) {
    Log("index file " + path + ": " + failure.what());
    return std::nullopt;
  }
}

}  // namespace vantiquery
