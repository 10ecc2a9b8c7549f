// The engine result file: one engine's items for one keyword, "Temp\<ID>_<KeywordCode>.xml"
// under the harvesting page's folder, read (and deleted) by the aggregation.

#ifndef VANTIQUERY_SRC_HARVEST_ENGINE_RESULT_FILE_H_
#define VANTIQUERY_SRC_HARVEST_ENGINE_RESULT_FILE_H_

#include <array>
#include <string>
#include <string_view>

#include "src/harvest/engine_harvest.h"

namespace vantiquery {

// Items an engine result file holds at most, and the slots it always writes.
inline constexpr size_t kMaxEngineItems = 50;
inline constexpr size_t kEngineItemSlots = 101;

// An address as it stands in the cache files: the units XML forbids dropped, "&", "<" and
// ">" escaped, so that a reader gets the address back unchanged.
std::u16string EscapeAddress(std::u16string_view url);

// "<item><engine>…</engine><sn>…</sn><url>…</url><title>…</title><content>…</content></item>"
std::u16string EngineItemFragment(std::u16string_view search_engine, const HarvestedItem& item);

// The whole file text for the fragments of the accepted items (at most 101 slots, the
// rest empty), each slot separated from the next by one space.
std::u16string EngineResultFileText(std::span<const std::u16string> fragments);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_HARVEST_ENGINE_RESULT_FILE_H_
