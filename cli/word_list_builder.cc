/*
 * Sorts a dictionary's words into one byte list per pinyin initial, writes the lists as files and
 * reports the counts. A letter's position in kWordListLetters is the index that ties together its
 * bytes, its word count and its file name in all three functions. Each entry ends in exactly one
 * count, so `entries` equals the sum of `words` plus the three left-out counts.
 */
#include "cli/word_list_builder.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "src/frame/code_page_936.h"
#include "src/frame/text.h"
#include "src/platform/atomic_file.h"
#include "src/platform/icu_charset.h"
#include "src/textseg/character_utilities.h"

namespace vantiquery {
namespace {

// The decoder the file service reads the lists with (the server's ANSI code page): a
// word is kept only when it comes back from its bytes unchanged.
constexpr char kListDecoder[] = "windows-936-2000";

// The first field of a dictionary line: the text before the first space or tab.
std::string_view WordOf(std::string_view line) {
  // std::getline removes only the line feed. On a line "word\r" with no frequency, the carriage
  // return would stay in the word and get it left out.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Without a space or tab, the whole line is the word. A line that starts with one gives an empty
  // field, which the caller skips.
  return line.substr(0, line.find_first_of(" \t"));
}

bool FitsTheListForm(std::u16string_view word) {
  for (const char16_t unit : word) {
    if (unit == u',' || unit < 0x20 || IsWhiteSpace(unit)) return false;
  }
  return true;
}

std::string WithThousands(size_t value) {
  std::string digits = std::to_string(value);
  // Works from the right, so an inserted comma never shifts a position still to come: 1234567
  // becomes 1234,567 and then 1,234,567.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

WordLists BuildWordLists(std::istream& dictionary) {
  WordLists lists;
  std::unordered_set<std::u16string> seen;
  std::string line;
  bool first_line = true;
  while (std::getline(dictionary, line)) {
    std::string_view text = line;
    // A byte order mark would otherwise become part of the first word.
    if (first_line && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    first_line = false;
    const std::string_view field = WordOf(text);
    if (field.empty()) continue;
    ++lists.entries;
    const std::u16string word = Utf8ToUtf16(field);
    const std::string bytes = EncodeCodePage936(word);
    if (!FitsTheListForm(word) || DecodeBytes(kListDecoder, bytes, "wordlists build") != word) {
      ++lists.outside_gbk;
      continue;
    }
    const char16_t initial = PinyinInitial(word.front());
    if (initial == 0) {
      ++lists.without_initial;
      continue;
    }
    // Comes after the other tests, so a word that fails one of them is counted there each time it
    // appears, and never as repeated.
    if (!seen.insert(word).second) {
      ++lists.repeated;
      continue;
    }
    // Relies on PinyinInitial giving either 0, handled above, or one of the letters in
    // kWordListLetters.
    const size_t letter = kWordListLetters.find(initial);
    lists.bytes[letter] += bytes;
    lists.bytes[letter] += ",\n";
    ++lists.words[letter];
  }
  return lists;
}

Result<void> WriteWordLists(const WordLists& lists, const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Failure("cannot create the folder " + folder + ": " + error.message());
  for (size_t letter = 0; letter < kWordListCount; ++letter) {
    const std::string path =
        (std::filesystem::path(folder) / WordListFileName(kWordListLetters[letter])).string();
    // Each list is replaced whole: a site reading the folder meanwhile sees old or new.
    if (Result<void> written = ReplaceFileContents(path, lists.bytes[letter], 0644); !written) {
      // The first failure ends the loop: the lists before it are already replaced, and those after
      // it stay as they were.
      return written;
    }
  }
  return {};
}

std::string WordListSummary(const WordLists& lists, const std::string& source,
                            const std::string& folder) {
  size_t words = 0;
  for (const size_t count : lists.words) words += count;
  std::string summary = "Read " + WithThousands(lists.entries) + " words from " + source +
                        "; wrote " + WithThousands(words) + " into the 23 word lists in " + folder +
                        ":\n";
  // Kept apart from the summary so that the warnings follow the whole table.
  std::string warnings;
  for (size_t letter = 0; letter < kWordListCount; ++letter) {
    const std::string name = WordListFileName(kWordListLetters[letter]);
    summary += "  " + name + "  " + WithThousands(lists.words[letter]) + " words, " +
               WithThousands(lists.bytes[letter].size()) + " bytes\n";
    // Counts bytes, separators included. A word of two Chinese characters takes 4 + 2 = 6 bytes,
    // so 166 such words (996 bytes) bring the warning and 167 (1002 bytes) do not.
    if (static_cast<int64_t>(lists.bytes[letter].size()) <= kLargestIgnoredWordList) {
      warnings += "warning: " + name + " has 1000 bytes or fewer; it will be ignored\n";
    }
  }
  summary += "Left out: " + WithThousands(lists.outside_gbk) +
             " that GBK cannot hold (or with a comma or a blank), " +
             WithThousands(lists.without_initial) + " whose first character has no initial, " +
             WithThousands(lists.repeated) + " repeated.\n";
  return summary + warnings;
}

}  // namespace vantiquery
