// The class Download ("Vantiquery.Download"): the harvest of one engine's result page into its
// engine result file.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_
#define VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_

#include <memory>
#include <span>

#include "src/frame/component.h"
#include "src/frame/html_selector.h"
#include "src/frame/script_value.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& DownloadClassInfo();

std::shared_ptr<Component> MakeDownload(std::shared_ptr<const Services> services);

// What Download does with the twenty values of `profile`, with the items cut by
// `selectors` instead of the profile's item and field markers: the same fetch, filters,
// cleaning and engine result file. The site's harvest calls it for an engine configured
// with selectors. REQUIRES: `download` is a Download object; `profile` holds 20 values.
void DownloadBySelectors(Component& download, std::span<ScriptValue> profile,
                         const ItemSelectors& selectors);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_
