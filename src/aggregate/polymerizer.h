// The class Polymerizer ("Vantiquery.Polymerizer"): the aggregation of a keyword's engine result
// files into its index file.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_AGGREGATE_POLYMERIZER_H_
#define VANTIQUERY_SRC_AGGREGATE_POLYMERIZER_H_

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "src/frame/component.h"
#include "src/frame/script_value.h"
#include "src/frame/site_files.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& PolymerizerClassInfo();

std::shared_ptr<Component> MakePolymerizer(std::shared_ptr<const Services> services);

// What an aggregation made of a keyword's index file, read back from the file it wrote:
// the count the results page is sent, and the items a reader of the file gets.
struct Aggregation {
  size_t item_count = 0;
  std::vector<IndexItem> items;
};

// What Polymerizer does with its four values (Keyword, EngineCount, IndexFolder,
// SourceShow), the same files and the same script written into the page, with what it
// wrote returned as a value. Throws as Polymerizer does. REQUIRES: `polymerizer` is a
// Polymerizer object; `args` holds 4 values.
Aggregation AggregateWith(Component& polymerizer, std::span<ScriptValue> args);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_AGGREGATE_POLYMERIZER_H_
