// The class Polymerizer ("Vantiquery.Polymerizer"): the aggregation of a keyword's engine result
// files into its index file.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_AGGREGATE_POLYMERIZER_H_
#define VANTIQUERY_SRC_AGGREGATE_POLYMERIZER_H_

#include <memory>

#include "src/frame/component.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& PolymerizerClassInfo();

std::shared_ptr<Component> MakePolymerizer(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_AGGREGATE_POLYMERIZER_H_
