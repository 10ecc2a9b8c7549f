// The Linux platform: the production implementations of the host services, in one place.
//
// Thread-safety: everything returned here is safe to share between threads.

#ifndef VANTIQUERY_SRC_PLATFORM_LINUX_PLATFORM_H_
#define VANTIQUERY_SRC_PLATFORM_LINUX_PLATFORM_H_

#include <memory>
#include <string>

#include "src/frame/class_registry.h"
#include "src/frame/services.h"
#include "src/platform/curl_http_client.h"

namespace vantiquery {

struct PlatformConfig {
  // The folder that stands for the system's Windows folder (GetSpecialFolder(0)); the
  // dictionary word lists live below it.
  std::string system_folder;
  // The HTTP client's settings (body size cap, user agent).
  HttpClientSettings http;
};

// The regular-expression engine (PCRE2 with JIT) and the system clock.
std::shared_ptr<const Services> MakeLinuxServices();

// Registers the host's service objects by the names the library creates them by:
// "Scripting.FileSystemObject", "Microsoft.XMLDOM", the HTTP client under each of its
// four names and the character-set stream "Adodb.Stream".
void RegisterLinuxHostServices(ClassRegistry& registry, const PlatformConfig& config);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_LINUX_PLATFORM_H_
