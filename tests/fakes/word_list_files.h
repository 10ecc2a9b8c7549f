// Word list files for segmentation tests: the 23 lists WordListA.vwl ... WordListZ.vwl of
// a few chosen words, each word filed under its first character's initial as GBK bytes
// followed by ",", every list padded past the 1000 bytes below which lists are ignored.
//
// The padding is ASCII ("padding,"): the pair before each of its commas starts with a
// unit that has no initial, so it is never looked up.

#ifndef VANTIQUERY_TESTS_FAKES_WORD_LIST_FILES_H_
#define VANTIQUERY_TESTS_FAKES_WORD_LIST_FILES_H_

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/code_page_936.h"
#include "src/textseg/character_utilities.h"
#include "src/textseg/dictionary.h"

namespace vantiquery {

inline constexpr size_t kPaddedWordListBytes = 1200;

// The bytes of a list holding `words`, padded with "padding," entries to at least
// `min_bytes` bytes.
inline std::string WordListBytes(const std::vector<std::u16string>& words,
                                 size_t min_bytes = kPaddedWordListBytes) {
  std::string bytes;
  for (const std::u16string& word : words) bytes += EncodeCodePage936(word) + ",";
  while (bytes.size() < min_bytes) bytes += "padding,";
  return bytes;
}

// The 23 lists of `words` by letter, every word under the initial of its first unit
// (a word whose first unit has none is put nowhere).
inline std::map<char16_t, std::string> WordListFiles(const std::vector<std::u16string>& words) {
  std::map<char16_t, std::vector<std::u16string>> filed;
  for (const char16_t letter : kWordListLetters) filed[letter];
  for (const std::u16string& word : words) {
    if (const char16_t initial = PinyinInitial(word.front())) filed[initial].push_back(word);
  }
  std::map<char16_t, std::string> files;
  for (const auto& [letter, list] : filed) files[letter] = WordListBytes(list);
  return files;
}

// Writes the lists of `words` into `folder` on disk, creating it.
inline void WriteWordListFiles(const std::string& folder,
                               const std::vector<std::u16string>& words) {
  std::filesystem::create_directories(folder);
  for (const auto& [letter, bytes] : WordListFiles(words)) {
    std::ofstream out(folder + "/" + WordListFileName(letter), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_WORD_LIST_FILES_H_
