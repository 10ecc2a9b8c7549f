// Dictionary segmentation of a short text: the known two-character words of its Chinese
// characters set apart by spaces.
//
// SegmentWords is the whole pipeline of WordSegmentation: the text cut to 200 units,
// FiltrationText, the pairs of neighbouring ideographs (what BigramSegmentation of
// DistillCN gives) looked up in the dictionary, every found pair replaced in the filtered
// text by itself between two spaces (exact matches, all occurrences, one found pair after
// the other, each on the text the earlier ones left), and FormatBlank. FindWordPairs is
// the lookup step alone, over a comma-separated pair list.
//
// Both give exactly what those steps give when run one after the other on texts, but
// SegmentWords runs them in one pass over at most 200 units: it never builds the pair
// list, and it counts the spaces each replacement would insert between two units instead
// of rebuilding the text once per found pair. Work and memory are linear in the text,
// except that a pair found k times in a text of repeats costs k passes over its k places.
//
// Thread-safety: pure functions; the dictionary is immutable.

#ifndef VANTIQUERY_SRC_TEXTSEG_SEGMENTATION_H_
#define VANTIQUERY_SRC_TEXTSEG_SEGMENTATION_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "src/textseg/dictionary.h"

namespace vantiquery {

// The units of a text that segmentation looks at; the rest is dropped before any work.
inline constexpr size_t kLongestSegmentedText = 200;

// The pieces of `pair_list` (split at every ",") that are exactly two units long and
// found in the dictionary, in their order, each followed by ",". "" when none is found.
std::u16string FindWordPairs(std::u16string_view pair_list, const DictionaryIndex& dictionary);

// The filtered first 200 units of `text` with the dictionary's words set apart by spaces
// and white-space runs collapsed. Leading and trailing spaces stay.
std::u16string SegmentWords(std::u16string_view text, const DictionaryIndex& dictionary);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_TEXTSEG_SEGMENTATION_H_
