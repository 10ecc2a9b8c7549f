#include "src/textseg/segmentation.h"

#include <array>
#include <cstdint>

#include "src/textseg/character_utilities.h"

namespace vantiquery {
namespace {

constexpr uint8_t kNoPlace = 0xFF;  // above any place in a text of 200 units

// The places of each pair of neighbouring ideographs in the filtered text, chained by
// pair, so that the replacements of a found pair visit exactly its places, left to right.
// A small open-addressing table from the pair to the first and last of its places.
class PairPlaces {
 public:
  PairPlaces() {
    keys_.fill(0);
    first_.fill(kNoPlace);
    next_.fill(kNoPlace);
  }
  PairPlaces(const PairPlaces&) = delete;  // large; one per call
  PairPlaces& operator=(const PairPlaces&) = delete;

  // Adds place `at` of `key`. REQUIRES: places are added in increasing order.
  void Add(uint32_t key, uint8_t at) {
    const size_t slot = Find(key);
    if (keys_[slot] == 0) {
      keys_[slot] = key;
      first_[slot] = at;
    } else {
      next_[last_[slot]] = at;
    }
    last_[slot] = at;
  }
  // The first place of `key`, or kNoPlace.
  uint8_t First(uint32_t key) const {
    const size_t slot = Find(key);
    return keys_[slot] == key ? first_[slot] : kNoPlace;
  }
  // The place after `at` with the same pair, or kNoPlace.
  uint8_t Next(uint8_t at) const { return next_[at]; }

 private:
  static constexpr size_t kSlots = 512;  // more than twice the at most 199 pairs

  size_t Find(uint32_t key) const {
    size_t slot = (key * 0x9E3779B1u) >> 23;
    while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
    return slot;
  }

  std::array<uint32_t, kSlots> keys_;  // 0: free (an ideograph pair is never 0)
  std::array<uint8_t, kSlots> first_;
  std::array<uint8_t, kSlots> last_{};
  std::array<uint8_t, kLongestSegmentedText> next_;
};

uint32_t PairKey(char16_t first, char16_t second) {
  return (static_cast<uint32_t>(first) << 16) | second;
}

}  // namespace

std::u16string FindWordPairs(std::u16string_view pair_list, const DictionaryIndex& dictionary) {
  std::u16string found;
  size_t start = 0;
  while (true) {
    const size_t comma = pair_list.find(u',', start);
    const size_t end = comma == std::u16string_view::npos ? pair_list.size() : comma;
    if (end - start == 2 && dictionary.Contains(pair_list[start], pair_list[start + 1])) {
      found.append(pair_list.substr(start, 2));
      found.push_back(u',');
    }
    if (comma == std::u16string_view::npos) return found;
    start = comma + 1;
  }
}

std::u16string SegmentWords(std::u16string_view text, const DictionaryIndex& dictionary) {
  text = text.substr(0, kLongestSegmentedText);

  // FiltrationText, and the places of the double-byte units (DistillCN): after the filter
  // these are the ideographs.
  std::array<char16_t, kLongestSegmentedText> kept;
  std::array<uint8_t, kLongestSegmentedText> ideograph_at;
  size_t length = 0;
  size_t ideographs = 0;
  // Without branches on the kind of unit, which follows no pattern in mixed text: every
  // unit is written, and the counts move on only for what is kept. The kept units beyond
  // ASCII are the ideographs, all of them double-byte.
  for (const char16_t unit : text) {
    const bool keep = IsKeptByFiltration(unit);
    kept[length] = unit;
    ideograph_at[ideographs] = static_cast<uint8_t>(length);
    ideographs += keep & (unit >= kFirstKeptIdeograph);
    length += keep;
  }

  // The lookups: the pairs' reads of the index are all started before the first answer
  // is awaited, since each is likely a cache miss.
  for (size_t k = 0; k + 1 < ideographs; ++k) {
    dictionary.Prefetch(kept[ideograph_at[k]], kept[ideograph_at[k + 1]]);
  }
  std::array<bool, kLongestSegmentedText> found;
  for (size_t k = 0; k + 1 < ideographs; ++k) {
    found[k] = dictionary.Contains(kept[ideograph_at[k]], kept[ideograph_at[k + 1]]);
  }

  // The pair list of BigramSegmentation is c1c2, ..., c(n-1)cn and cn alone; the lookup
  // skips cn for its length. Only neighbours in the filtered text are places a
  // replacement can match; a pair whose ideographs have a letter or a space between them
  // is still looked up, and its replacement acts on the places where the same two
  // ideographs are neighbours, if any.
  PairPlaces places;
  for (size_t k = 0; k + 1 < ideographs; ++k) {
    const uint8_t at = ideograph_at[k];
    if (ideograph_at[k + 1] == at + 1) places.Add(PairKey(kept[at], kept[at + 1]), at);
  }

  // spaces[i]: the spaces the replacements have put right before unit i (spaces[length]:
  // after the last unit). A found pair's replacement matches at a place while nothing
  // stands between its two units, skips a place that overlaps the match before it (only
  // a pair of twice the same unit can), and puts one space before and one after.
  std::array<uint32_t, kLongestSegmentedText + 1> spaces{};
  for (size_t k = 0; k + 1 < ideographs; ++k) {
    if (!found[k]) continue;
    const char16_t first = kept[ideograph_at[k]];
    const char16_t second = kept[ideograph_at[k + 1]];
    size_t free_from = 0;
    for (uint8_t at = places.First(PairKey(first, second)); at != kNoPlace; at = places.Next(at)) {
      if (at < free_from || spaces[at + 1] != 0) continue;
      ++spaces[at];
      ++spaces[at + 2];
      free_from = at + 2;
    }
  }

  // Room for every unit and every inserted space; the collapse only shortens.
  size_t inserted = 0;
  for (size_t i = 0; i <= length; ++i) inserted += spaces[i];
  std::u16string out(length + inserted, u'\0');
  BlankCollapser collapser(out.data());
  for (size_t i = 0; i < length; ++i) {
    collapser.Spaces(spaces[i]);
    collapser.Unit(kept[i]);
  }
  collapser.Spaces(spaces[length]);
  out.resize(static_cast<size_t>(collapser.Finish() - out.data()));
  ReleaseSlack(out);
  return out;
}

}  // namespace vantiquery
