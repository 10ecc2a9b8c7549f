// `vantiquery wordlists build`: makes the segmentation's 23 word lists from a dictionary
// in the form of jieba's dict.txt (see word_list_builder.h).
//
//   vantiquery wordlists build --from FILE --out DIR
//
// Both options are needed and neither may be empty.
//
// Thread-safety: BuildWordListsCommand runs on the calling thread.

#ifndef VANTIQUERY_CLI_WORDLISTS_COMMAND_H_
#define VANTIQUERY_CLI_WORDLISTS_COMMAND_H_

#include <ostream>
#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace vantiquery {

struct WordListsOptions {
  std::string from;  // the dictionary file
  std::string out;   // the folder of the lists
};

// Adds the command `wordlists` and its action `build` to `app`. Reading a command line
// that names them fills `options`, which must outlive the parse. Returns the action, the
// command that is parsed when the lists are to be built; both are owned by `app`.
CLI::App* AddWordListsCommand(CLI::App& app, WordListsOptions& options);

// Builds and writes the lists; prints the summary to `out`, a failure to `err`. Returns
// 0, or 1 when the dictionary cannot be read or a list cannot be written.
int BuildWordListsCommand(const WordListsOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_WORDLISTS_COMMAND_H_
