#include "src/platform/linux_platform.h"

#include "src/frame/web_services.h"
#include "src/platform/icu_charset_stream.h"
#include "src/platform/libxml2_html.h"
#include "src/platform/pcre2_regex.h"
#include "src/platform/posix_file_system.h"
#include "src/platform/pugixml_document.h"
#include "src/platform/system_clock.h"

namespace vantiquery {

std::shared_ptr<const Services> MakeLinuxServices() {
  auto services = std::make_shared<Services>();
  services->regex = MakePcre2RegexEngine();
  services->html = MakeLibxml2HtmlSelector();
  services->clock = MakeSystemClock();
  return services;
}

void RegisterLinuxHostServices(ClassRegistry& registry, const PlatformConfig& config) {
  // One file system object serves every page: it holds nothing but the configured folder.
  std::shared_ptr<FileSystem> file_system = MakePosixFileSystem(config.system_folder);
  registry.Register(u"Scripting.FileSystemObject",
                    [file_system] { return std::shared_ptr<ScriptObject>(file_system); });
  // The site's cache files are read on every cached search: an unchanged one is parsed
  // once for all pages.
  std::shared_ptr<ParsedDocumentCache> parsed = MakeParsedDocumentCache();
  registry.Register(u"Microsoft.XMLDOM", [parsed] {
    return std::shared_ptr<ScriptObject>(MakePugixmlDocument(parsed));
  });
  for (const std::u16string_view name : kHttpClientNames) {
    registry.Register(name, [settings = config.http, class_name = std::u16string(name)] {
      return std::shared_ptr<ScriptObject>(MakeCurlHttpClient(settings, class_name));
    });
  }
  registry.Register(kCharsetStreamName,
                    [] { return std::shared_ptr<ScriptObject>(MakeIcuCharsetStream()); });
}

}  // namespace vantiquery
