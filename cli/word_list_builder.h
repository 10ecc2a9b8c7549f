// The segmentation's word lists, made from a public word dictionary.
//
// The input is a dictionary in the form of jieba's dict.txt (UTF-8, one entry a line:
// "word frequency [tag]"). Each word goes into the list of the pinyin initial of its first
// character (the table the lookups use, src/textseg/character_utilities.h), as its GBK
// bytes followed by "," and a line feed, in the order of the input. A word is left out
// when GBK cannot hold it (a character that does not come back unchanged from its GBK
// bytes), when it holds a comma or white space (which the list's form cannot carry), when
// its first character has no initial, and when it came before.
//
// Thread-safety: pure functions, except WriteWordLists, which writes files.

#ifndef VANTIQUERY_CLI_WORD_LIST_BUILDER_H_
#define VANTIQUERY_CLI_WORD_LIST_BUILDER_H_

#include <array>
#include <cstddef>
#include <istream>
#include <string>

#include "src/frame/result.h"
#include "src/textseg/dictionary.h"

namespace vantiquery {

struct WordLists {
  // The GBK bytes of each letter's list, and its number of words, in the order of
  // kWordListLetters.
  std::array<std::string, kWordListCount> bytes;
  std::array<size_t, kWordListCount> words{};
  size_t entries = 0;          // lines that name a word
  size_t outside_gbk = 0;      // left out: GBK cannot hold the word, or it has "," or blanks
  size_t without_initial = 0;  // left out: the first character has no initial
  size_t repeated = 0;         // left out: the same word came before
};

// The word lists of a dictionary read from `dictionary`. Blank lines are skipped.
WordLists BuildWordLists(std::istream& dictionary);

// Writes WordListA.vwl ... WordListZ.vwl into `folder`, creating it when missing; each
// file replaces the old one whole (written beside it, then renamed). Fails with what
// failed, naming the file.
Result<void> WriteWordLists(const WordLists& lists, const std::string& folder);

// The summary printed after a build: counts per letter and what was left out, and a
// warning for each list of 1000 bytes or fewer (such a list is ignored when loaded).
std::string WordListSummary(const WordLists& lists, const std::string& source,
                            const std::string& folder);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_WORD_LIST_BUILDER_H_
