/*
 * Builds a class registry in two steps: RegistrySetupFor takes the folders from the configuration,
 * the caller may fill in the other fields, and MakeClassRegistry registers the classes with the
 * result.
 */
#include "host/site/class_registry_setup.h"

#include "host/config/site_paths.h"
#include "src/library.h"
#include "src/platform/linux_platform.h"

namespace vantiquery {

RegistrySetup RegistrySetupFor(const SiteConfig& config) {
  RegistrySetup setup;
  setup.word_list_folder = WordListFolder(config);
  setup.system_folder = SystemFolder(config.site_folder);
  return setup;
}

std::shared_ptr<ClassRegistry> MakeClassRegistry(
    const RegistrySetup& setup, const std::function<void(ClassRegistry&)>& more_classes) {
  // A copy, so the fields set below do not change the object MakeLinuxServices returned.
  auto services = std::make_shared<Services>(*MakeLinuxServices());
  services->sql = setup.keyword_store;
  services->word_list_folder = setup.word_list_folder;
  if (setup.clock != nullptr) services->clock = setup.clock;
  auto registry = std::make_shared<ClassRegistry>();
  RegisterLibraryClasses(*registry, services);
  RegisterLinuxHostServices(*registry, PlatformConfig{setup.system_folder, setup.http});
  // Calling an empty std::function would throw, hence the test.
  if (more_classes) more_classes(*registry);
  return registry;
}

}  // namespace vantiquery
