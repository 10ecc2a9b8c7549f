// The class Download ("Vantiquery.Download"): the harvest of one engine's result page into its
// engine result file.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_
#define VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_

#include <memory>

#include "src/frame/component.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& DownloadClassInfo();

std::shared_ptr<Component> MakeDownload(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_HARVEST_DOWNLOAD_H_
