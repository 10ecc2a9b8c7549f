// The class KeywordTest ("Vantiquery.KeywordTest"): the administrator's live test of a
// related-keyword source.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_RELATED_KEYWORD_TEST_PAGE_H_
#define VANTIQUERY_SRC_RELATED_KEYWORD_TEST_PAGE_H_

#include <memory>

#include "src/frame/component.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& KeywordTestClassInfo();

std::shared_ptr<Component> MakeKeywordTest(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_RELATED_KEYWORD_TEST_PAGE_H_
