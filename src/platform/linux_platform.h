// The Linux platform: the production implementations of the host services, in one place.
//
// Thread-safety: everything returned here is safe to share between threads.

#ifndef VANTIQUERY_SRC_PLATFORM_LINUX_PLATFORM_H_
#define VANTIQUERY_SRC_PLATFORM_LINUX_PLATFORM_H_

#include <memory>
#include <string>

#include "src/frame/class_registry.h"
#include "src/frame/services.h"

namespace vantiquery {

struct PlatformConfig {
  // The folder that stands for the system's Windows folder (GetSpecialFolder(0)); the
  // dictionary word lists live below it.
  std::string system_folder;
};

// The regular-expression engine (PCRE2 with JIT) and the system clock.
std::shared_ptr<const Services> MakeLinuxServices();

// Registers the host's service objects by the names the library creates them by:
// "Scripting.FileSystemObject" and "Microsoft.XMLDOM".
void RegisterLinuxHostServices(ClassRegistry& registry, const PlatformConfig& config);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_LINUX_PLATFORM_H_
