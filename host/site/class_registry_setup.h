// The class registry a site's pages (or a command) create objects through: the library's
// eight classes over the platform's services, and the platform's host services under the
// names the library creates them by.
//
// Thread-safety: the registry it returns is safe to share between threads.

#ifndef VANTIQUERY_HOST_SITE_CLASS_REGISTRY_SETUP_H_
#define VANTIQUERY_HOST_SITE_CLASS_REGISTRY_SETUP_H_

#include <functional>
#include <memory>
#include <string>

#include "host/config/site_config.h"
#include "src/frame/class_registry.h"
#include "src/frame/services.h"
#include "src/frame/sql_services.h"
#include "src/platform/curl_http_client.h"

namespace vantiquery {

struct RegistrySetup {
  std::shared_ptr<SqlConnector> keyword_store;  // nullptr: the search front has no store
  std::string word_list_folder;  // "": the lists under the system folder (WordListFolder)
  std::string system_folder;     // what GetSpecialFolder(0) gives (SystemFolder)
  HttpClientSettings http;
  std::shared_ptr<const Clock> clock;  // nullptr: the system's
};

// The word lists and system folder of the site `config` describes; no keyword store.
RegistrySetup RegistrySetupFor(const SiteConfig& config);

// A registry of the library's classes and the platform's services made with `setup`.
// `more_classes`, when given, registers classes after those, in place of any of the same
// name (objects of a host's own, or ones that fail on purpose in a test).
std::shared_ptr<ClassRegistry> MakeClassRegistry(
    const RegistrySetup& setup, const std::function<void(ClassRegistry&)>& more_classes = {});

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_CLASS_REGISTRY_SETUP_H_
