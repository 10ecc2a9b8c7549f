// ItemTable: the items of one aggregation, held by the Polymerizer object.
//
// Seven parallel columns of 501 slots (0 to 500). The item read in position k fills slot
// k of every column; a slot never written holds the empty value, which compares as 0 and
// as "". The table never grows past slot 500.
//
// Thread-safety: none; one object, one page.

#ifndef VANTIQUERY_SRC_AGGREGATE_ITEM_TABLE_H_
#define VANTIQUERY_SRC_AGGREGATE_ITEM_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "src/frame/script_value.h"

namespace vantiquery {

inline constexpr size_t kItemTableSlots = 501;

struct ItemTable {
  ItemTable() { Clear(); }

  // Every slot back to the empty value.
  void Clear();

  std::vector<ScriptValue> item_no;  // the slot's own number when filled
  std::vector<ScriptValue> engine;
  std::vector<ScriptValue> source;
  std::vector<ScriptValue> sn;  // the item's rank in its engine's list
  std::vector<ScriptValue> url;
  std::vector<ScriptValue> title;
  std::vector<ScriptValue> content;
};

// Sorts data[low..high] into descending order in place with the exchange sort whose
// arrangement of equal keys the output order depends on: middle element as pivot, left
// scan past keys greater than the pivot, right scan past keys less than it, exchange
// (applied to `companion` too), then sort both parts. Values compare as script values
// (empty as 0). Nothing happens when high <= low. Throws ScriptError 9 when an index in
// low..high lies outside either array. The nesting stays logarithmic in the range, so a
// crafted array cannot exhaust the stack.
void QuickSortDescending(std::vector<ScriptValue>& data, std::vector<ScriptValue>& companion,
                         int64_t low, int64_t high);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_AGGREGATE_ITEM_TABLE_H_
