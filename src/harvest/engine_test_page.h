// The class EngineTest ("Vantiquery.EngineTest"): the administrator's live test of an engine
// profile.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_HARVEST_ENGINE_TEST_PAGE_H_
#define VANTIQUERY_SRC_HARVEST_ENGINE_TEST_PAGE_H_

#include <memory>

#include "src/frame/component.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& EngineTestClassInfo();

std::shared_ptr<Component> MakeEngineTest(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_HARVEST_ENGINE_TEST_PAGE_H_
