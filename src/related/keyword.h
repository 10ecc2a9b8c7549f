// The class Keyword ("Vantiquery.Keyword"): related keywords: harvest from a source page and the
// list of search links.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_RELATED_KEYWORD_H_
#define VANTIQUERY_SRC_RELATED_KEYWORD_H_

#include <memory>

#include "src/frame/component.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& KeywordClassInfo();

std::shared_ptr<Component> MakeKeyword(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_RELATED_KEYWORD_H_
