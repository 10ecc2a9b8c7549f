// The class Download ("Vantiquery.Download"): the harvest of one engine's result page into its
// engine result file.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_
#define VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "src/frame/component.h"
#include "src/frame/html_selector.h"
#include "src/frame/script_value.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& DownloadClassInfo();

std::shared_ptr<Component> MakeDownload(std::shared_ptr<const Services> services);

// What the site's harvest adds to Download.
struct DownloadOptions {
  // Cut the items by these instead of the profile's item and field markers (none: the
  // markers).
  const ItemSelectors* selectors = nullptr;
  // Given the items' addresses in page order before the file is written; may replace
  // any of them (the engine's redirect addresses by the pages they lead to).
  std::function<void(std::vector<std::u16string>& urls)> resolve_addresses;
};

// What Download does with the twenty values of `profile`, with `options`: the same
// fetch, filters, cleaning and engine result file. The site's harvest calls it for an
// engine configured with selectors or redirect resolution. REQUIRES: `download` is a
// Download object; `profile` holds 20 values.
void DownloadWith(Component& download, std::span<ScriptValue> profile,
                  const DownloadOptions& options);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_
