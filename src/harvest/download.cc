#include "src/harvest/download.h"

#include <algorithm>

#include "src/fetch/fetch_methods.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/shared_methods.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/harvest/engine_harvest.h"
#include "src/harvest/engine_profile.h"
#include "src/harvest/engine_result_file.h"

namespace vantiquery {
namespace {

// The harvest of the profile in `args` into its engine result file, by the profile's
// markers or by the selectors of `options`, the addresses resolved when it says so.
void HarvestIntoFile(Component& self, std::span<ScriptValue> args, const DownloadOptions& options) {
  const EngineProfile profile(args);
  std::vector<HarvestedItem> items;
  const bool harvested = HarvestEngineItems(
      self, u"Download", profile, kMaxEngineItems,
      [&](const HarvestedItem& item) { items.push_back(item); }, options.selectors);
  // The page was taken for an error page: no file, an earlier one stays.
  if (!harvested) return;
  if (options.resolve_addresses && !items.empty()) {
    std::vector<std::u16string> urls;
    for (const HarvestedItem& item : items) urls.push_back(item.url);
    options.resolve_addresses(urls);
    for (size_t i = 0; i < items.size() && i < urls.size(); ++i) items[i].url = urls[i];
  }
  std::vector<std::u16string> fragments;
  if (!items.empty()) {  // the engine's name is read only when there is an item to name it in
    const std::u16string search_engine = profile.search_engine.ToText();
    for (const HarvestedItem& item : items) {
      fragments.push_back(EngineItemFragment(search_engine, item));
    }
  }
  Server& server = self.server(u"Download");
  // The engine number names the file; anything but a whole number (an optional minus and
  // digits) could point the file at another folder of the site.
  const std::u16string id = profile.id.ToText();
  const std::u16string_view digits = std::u16string_view(id).substr(id.starts_with(u'-') ? 1 : 0);
  const bool whole_number =
      !digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  if (!whole_number) {
    throw MakeError(kInvalidProcedureCall, self.Where(u"Download"),
                    "the engine number '" + Utf16ToUtf8(id) + "' is not a whole number");
  }
  const std::string path =
      server.MapPath(EngineResultPath(id, KeywordEncode(profile.keyword.ToText())));
  WriteUnicodeFile(*CreateFileSystem(server), path, EngineResultFileText(fragments));
}

// Download(<engine profile>): harvests the engine's page and writes the engine result
// file; writes nothing to the page.
MethodInfo DownloadMethod() {
  return {u"Download", EngineProfileParams(), false,
          [](Component& self, std::span<ScriptValue> args) {
            HarvestIntoFile(self, args, DownloadOptions{});
            return ScriptValue();
          }};
}

class Download : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& DownloadClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Download",
      u"_Download",
      "{8ED21A25-7B56-4603-A4B4-964367DB8CF6}",
      "{030EA332-FCB4-41B1-B704-275264B2DAD4}",
      {OnStartPageMethod(), OnEndPageMethod(), DownloadMethod(), GetHttpPageMethod(true),
       BytesToBstrMethod(), DefinedFiltrationMethod(), KeywordEncodeMethod(), GBToUTF8Method(),
       GetTextMethod(), FiltrationHtmlCodeMethod(), FormatXMLCodeMethod()}};
  return info;
}

void DownloadWith(Component& download, std::span<ScriptValue> profile,
                  const DownloadOptions& options) {
  HarvestIntoFile(download, profile, options);
}

std::shared_ptr<Component> MakeDownload(std::shared_ptr<const Services> services) {
  return std::make_shared<Download>(DownloadClassInfo(), std::move(services));
}

}  // namespace vantiquery
