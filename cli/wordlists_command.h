// `vantiquery wordlists build`: makes the segmentation's 23 word lists from a dictionary
// in the form of jieba's dict.txt (see word_list_builder.h).
//
//   vantiquery wordlists build --from FILE --out DIR

#ifndef VANTIQUERY_CLI_WORDLISTS_COMMAND_H_
#define VANTIQUERY_CLI_WORDLISTS_COMMAND_H_

#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace vantiquery {

struct WordListsOptions {
  std::string from;  // the dictionary file
  std::string out;   // the folder of the lists
};

// The options, or an error message; `help` when the words ask for the usage text.
struct ParsedWordLists {
  std::optional<WordListsOptions> options;
  std::string error;
  bool help = false;
};

// Reads the words that follow "wordlists".
ParsedWordLists ParseWordListsArguments(std::span<const std::string> words);

// Builds and writes the lists; prints the summary to `out`, a failure to `err`. Returns
// 0, or 1 when the dictionary cannot be read or a list cannot be written.
int BuildWordListsCommand(const WordListsOptions& options, std::ostream& out, std::ostream& err);

// Runs the words after "wordlists". Returns the exit status: 0 done, 1 failed, 2 usage.
int RunWordListsCommand(std::span<const std::string> words, std::ostream& out, std::ostream& err);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_WORDLISTS_COMMAND_H_
