// The segmentation dictionary: the 23 word list files, their cache in the site's
// application store, and the index of word pairs the lookups use.
//
// A word list is the GBK text of one initial's words; a word w counts as present when
// "w," stands anywhere in it. The lists are WordListA.vwl ... WordListZ.vwl (letters
// kWordListLetters, in that order), in the site's word list folder, or, when the site
// names none, in system32\Vantilex below the system's Windows folder.
//
// The application store holds, under "Dictionary" + letter, the whole text of each list
// bigger than 1000 bytes, as pages have always found it there. "DictionaryA" empty (never
// set, or set to "") means "not loaded": the next lookup loads all 23 lists again.
//
// Lookups do not search those texts. Each load builds, per letter, the set of the code-unit
// pairs that stand right before a comma in the letter's text (a WordPairSet) and stores an
// immutable DictionaryIndex of the 23 sets in the store beside the texts
// (kDictionaryIndexName), replacing a letter's set right after its text. A lookup of a
// two-unit piece is then one hash probe, with the meaning of the substring search: the
// piece is found when piece + "," occurs in the text of its first unit's initial, which
// includes the end of a longer word. The index describes the texts the loads stored: a
// text a page itself writes under "Dictionary" + letter is not searched (a page that
// empties "DictionaryA" still makes the next lookup load, and index, the lists again).
// Per call, a lookup reads the store twice (the "DictionaryA" test and the index) and
// copies no text.
//
// Thread-safety: WordPairSet and DictionaryIndex are immutable and shared between request
// threads without locks. LoadedDictionary reads the shared application store without a
// lock of its own; loads of the lists, which are rare, run one at a time in the process,
// and a page that waited for another page's load does not load again. A page that looks
// words up while a load is under way finds the letters stored so far.

#ifndef VANTIQUERY_SRC_TEXTSEG_DICTIONARY_H_
#define VANTIQUERY_SRC_TEXTSEG_DICTIONARY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/component.h"
#include "src/frame/script_object.h"

namespace vantiquery {

// The word lists' letters in load order (no I, U or V).
inline constexpr std::u16string_view kWordListLetters = u"ABCDEFGHJKLMNOPQRSTWXYZ";
inline constexpr size_t kWordListCount = kWordListLetters.size();

// A word list of this many bytes or fewer is not cached, and none of its words is found.
inline constexpr int64_t kLargestIgnoredWordList = 1000;

// Where the index of the loaded lists is kept in the application store.
inline constexpr std::u16string_view kDictionaryIndexName = u"Vantiquery.DictionaryIndex";

// "WordListA.vwl": the file name of a letter's list.
std::string WordListFileName(char16_t letter);

// The path of a letter's list: `folder` + "/" + WordListFileName(letter) when the site
// names a folder; otherwise `windows_folder` + "\system32\Vantilex\WordList" + letter +
// ".vwl".
std::string WordListPath(std::string_view folder, std::string_view windows_folder, char16_t letter);

// "Dictionary" + letter: where a letter's text is cached.
std::u16string DictionaryEntryName(char16_t letter);

// The pairs of one word list: each (first, second) such that first, second and "," stand
// in that order in the list's text and `first` has the list's letter as its initial.
// (Pairs whose first unit has another initial are never looked up in this list.)
class WordPairSet {
 public:
  WordPairSet() = default;
  // The pairs of the text of `letter`'s list.
  WordPairSet(char16_t letter, std::u16string_view text);

  bool Contains(char16_t first, char16_t second) const {
    if (slots_.empty()) return false;
    const uint32_t key = Key(first, second);
    for (size_t slot = Slot(key);; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot] == key) return true;
      if (slots_[slot] == 0) return false;
    }
  }
  // Asks the memory for the slot Contains(first, second) reads first. Changes nothing.
  void Prefetch(char16_t first, char16_t second) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Slot(Key(first, second))]);
  }
  // The number of distinct pairs.
  size_t size() const { return size_; }

 private:
  // A pair's key is never 0: the first unit of a kept pair has an initial, so it is not 0.
  static uint32_t Key(char16_t first, char16_t second) {
    return (static_cast<uint32_t>(first) << 16) | second;
  }
  size_t Slot(uint32_t key) const { return (key * 0x9E3779B1u) >> shift_; }
  // The number of slots for `pairs` pairs, and an empty table of that many.
  static size_t SlotsFor(size_t pairs);
  void Resize(size_t pairs);
  void Insert(uint32_t key);

  std::vector<uint32_t> slots_;  // open addressing, linear probing; 0 is a free slot
  unsigned shift_ = 32;
  size_t size_ = 0;
};

// The pair sets of the 23 letters, as a script object so that the application store can
// hold it. A letter without a set (its list not loaded, or 1000 bytes or fewer) finds
// nothing.
class DictionaryIndex final : public ScriptObject {
 public:
  std::u16string_view ClassName() const override { return kDictionaryIndexName; }

  // A copy of this index with `letter`'s set replaced. REQUIRES: letter is one of
  // kWordListLetters.
  std::shared_ptr<DictionaryIndex> With(char16_t letter,
                                        std::shared_ptr<const WordPairSet> pairs) const;

  // Whether first + second + "," stands in the list of first's initial.
  bool Contains(char16_t first, char16_t second) const;
  // Asks the memory for what Contains(first, second) reads, so that a caller with many
  // pairs can have all their reads under way before it waits for the first answer.
  void Prefetch(char16_t first, char16_t second) const;

  // The set of a letter, or nullptr.
  const WordPairSet* Letter(char16_t letter) const;

 private:
  std::array<std::shared_ptr<const WordPairSet>, 26> letters_;  // by letter - 'A'
};

// The dictionary of the component's site: the index in the application store, after
// loading the 23 lists when "DictionaryA" is empty. The lists are read through the file
// service made by the page's Server, from `services().word_list_folder`, or from the
// Windows folder when that is empty.
//
// Fails with 424 when the component is not attached, with 53 naming the file and its
// folder when a list is missing, and with the file service's error when a list cannot be
// read. A failure stops the load at that letter: the lists before it stay cached and
// indexed, and when "DictionaryA" was stored later calls do not load again.
std::shared_ptr<const DictionaryIndex> LoadedDictionary(const Component& component,
                                                        std::u16string_view method);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_TEXTSEG_DICTIONARY_H_
