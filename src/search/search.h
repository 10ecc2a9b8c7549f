// The class Search ("Vantiquery.Search"): the search front: the keyword table and the choice
// between the cached results and a new harvest.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_SEARCH_SEARCH_H_
#define VANTIQUERY_SRC_SEARCH_SEARCH_H_

#include <memory>

#include "src/frame/component.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& SearchClassInfo();

std::shared_ptr<Component> MakeSearch(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SEARCH_SEARCH_H_
