#include "src/aggregate/item_table.h"

#include <utility>

#include "src/frame/script_error.h"

namespace vantiquery {

void ItemTable::Clear() {
  for (std::vector<ScriptValue>* column :
       {&item_no, &engine, &source, &sn, &url, &title, &content}) {
    column->assign(kItemTableSlots, ScriptValue());
  }
}

void QuickSortDescending(std::vector<ScriptValue>& data, std::vector<ScriptValue>& companion,
                         int64_t low, int64_t high) {
  if (high <= low) return;
  const auto in_range = [](const std::vector<ScriptValue>& values, int64_t index) {
    return index >= 0 && index < static_cast<int64_t>(values.size());
  };
  if (!in_range(data, low) || !in_range(data, high) || !in_range(companion, low) ||
      !in_range(companion, high)) {
    throw MakeError(kSubscriptOutOfRange, "Vantiquery.Polymerizer.QuickSort",
                    "indices " + std::to_string(low) + " to " + std::to_string(high) +
                        " do not lie inside both arrays");
  }
  while (high > low) {
    int64_t i = low;
    int64_t j = high;
    const ScriptValue pivot = data[static_cast<size_t>((low + high) / 2)];
    while (i <= j) {
      while (Compare(data[static_cast<size_t>(i)], pivot) > 0 && i < high) ++i;
      while (Compare(pivot, data[static_cast<size_t>(j)]) > 0 && j > low) --j;
      if (i <= j) {
        std::swap(data[static_cast<size_t>(i)], data[static_cast<size_t>(j)]);
        std::swap(companion[static_cast<size_t>(i)], companion[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    }
    // The parts low..j and i..high do not overlap, so sorting one leaves the other as it
    // was: the smaller is sorted by a nested call and the larger by the next turn of this
    // loop, which keeps the nesting at most log2 of the range deep whatever the keys are,
    // with the same exchanges as sorting low..j first.
    if (j - low < high - i) {
      if (low < j) QuickSortDescending(data, companion, low, j);
      low = i;
    } else {
      if (i < high) QuickSortDescending(data, companion, i, high);
      high = j;
    }
  }
}

}  // namespace vantiquery
