// The class EngineTest ("Vantiquery.EngineTest"): the administrator's live test of an engine
// profile.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_HARVEST_ENGINE_TEST_PAGE_H_
#define VANTIQUERY_SRC_HARVEST_ENGINE_TEST_PAGE_H_

#include <memory>
#include <span>

#include "src/frame/component.h"
#include "src/frame/html_selector.h"
#include "src/frame/script_value.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& EngineTestClassInfo();

std::shared_ptr<Component> MakeEngineTest(std::shared_ptr<const Services> services);

// What EngineTest does with the twenty values of `profile`, with the items cut by
// `selectors` instead of the item and field markers. REQUIRES: `engine_test` is an
// EngineTest object; `profile` holds 20 values.
void EngineTestBySelectors(Component& engine_test, std::span<ScriptValue> profile,
                           const ItemSelectors& selectors);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_HARVEST_ENGINE_TEST_PAGE_H_
