/*
 * Sets up `wordlists build` and runs it. AddWordListsCommand binds the options and returns the
 * inner `build` command, not `wordlists`. BuildWordListsCommand makes all the lists in memory
 * before it writes any, so a dictionary that fails to open, convert or read leaves the output
 * folder untouched.
 */
#include "cli/wordlists_command.h"

#include <CLI/CLI.hpp>

#include <fstream>

#include "cli/word_list_builder.h"
#include "src/frame/script_error.h"

namespace vantiquery {
namespace {

constexpr const char* kAbout =
    "Makes the word lists of the segmentation, WordListA.vwl ... WordListZ.vwl (GBK), in\n"
    "DIR from FILE, a dictionary of \"word frequency [tag]\" lines in UTF-8 such as jieba's\n"
    "dict.txt (Debian: /usr/lib/python3/dist-packages/jieba/dict.txt). Each word goes\n"
    "under the pinyin initial of its first character; words GBK cannot hold and words\n"
    "whose first character has no initial are left out.";

}  // namespace

CLI::App* AddWordListsCommand(CLI::App& app, WordListsOptions& options) {
  CLI::App* command = app.add_subcommand(
      "wordlists", "wordlists build: make the word lists from a dictionary file");
  command->footer(kAbout);
  // `wordlists` alone is a parse error, since it does nothing without `build`.
  command->require_subcommand(1);
  CLI::App* build = command->add_subcommand("build", "make the word lists from a dictionary file");
  build->footer(kAbout);
  // Set on `build`, which holds the options, and before they are added, as CLI11 applies defaults
  // only to later options.
  build->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // An empty name, as the shell gives for an unset variable, names no file or folder.
  const CLI::Validator not_empty(
      [](const std::string& value) {
        // To CLI11, a non-empty result is the error message and an empty one means the value is
        // accepted.
        return value.empty() ? std::string("it cannot be empty") : std::string();
      },
      "", "not empty");
  build->add_option("--from", options.from, "the dictionary file")
      ->type_name("FILE")
      ->required()
      ->check(not_empty);
  build->add_option("--out", options.out, "the folder of the word lists")
      ->type_name("DIR")
      ->required()
      ->check(not_empty);
  return build;
}

int BuildWordListsCommand(const WordListsOptions& options, std::ostream& out, std::ostream& err) {
  std::ifstream dictionary(options.from, std::ios::binary);
  if (!dictionary) {
    err << "vantiquery wordlists: cannot read " << options.from << "\n";
    return 1;
  }
  WordLists lists;
  try {
    lists = BuildWordLists(dictionary);
  } catch (const ScriptError& error) {
    err << "vantiquery wordlists: " << options.from << ": " << error.what() << "\n";
    return 1;
  }
  // The read loop ends alike at the end of the file and on a read error; only bad() tells them
  // apart. Without this test, a dictionary read halfway would replace the lists with short ones.
  if (dictionary.bad()) {
    err << "vantiquery wordlists: reading " << options.from << " failed\n";
    return 1;
  }
  if (const Result<void> written = WriteWordLists(lists, options.out); !written) {
    err << "vantiquery wordlists: " << written.error() << "\n";
    return 1;
  }
  out << WordListSummary(lists, options.from, options.out);
  return 0;
}

}  // namespace vantiquery
