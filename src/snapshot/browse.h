// The class Browse ("Vantiquery.Browse"): the live page snapshot with charset detection and keyword
// highlighting.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_SNAPSHOT_BROWSE_H_
#define VANTIQUERY_SRC_SNAPSHOT_BROWSE_H_

#include <memory>

#include "src/frame/component.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& BrowseClassInfo();

std::shared_ptr<Component> MakeBrowse(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SNAPSHOT_BROWSE_H_
