#include "cli/wordlists_command.h"

#include <fstream>

#include "cli/word_list_builder.h"
#include "src/frame/script_error.h"

namespace vantiquery {
namespace {

constexpr const char* kUsage =
    "usage: vantiquery wordlists build --from FILE --out DIR\n"
    "\n"
    "Makes the word lists of the segmentation, WordListA.vwl ... WordListZ.vwl (GBK), in\n"
    "DIR from FILE, a dictionary of \"word frequency [tag]\" lines in UTF-8 such as jieba's\n"
    "dict.txt (Debian: /usr/lib/python3/dist-packages/jieba/dict.txt). Each word goes\n"
    "under the pinyin initial of its first character; words GBK cannot hold and words\n"
    "whose first character has no initial are left out.\n";

}  // namespace

ParsedWordLists ParseWordListsArguments(std::span<const std::string> words) {
  if (words.empty()) return {std::nullopt, "build is missing", false};
  if (words[0] == "--help" || words[0] == "-h") return {std::nullopt, "", true};
  if (words[0] != "build") return {std::nullopt, "unknown action " + words[0], false};
  WordListsOptions options;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string* target = nullptr;
    if (words[i] == "--from") target = &options.from;
    if (words[i] == "--out") target = &options.out;
    if (words[i] == "--help" || words[i] == "-h") return {std::nullopt, "", true};
    if (target == nullptr) return {std::nullopt, "unexpected argument " + words[i], false};
    if (i + 1 >= words.size()) return {std::nullopt, words[i] + " needs a value", false};
    *target = words[++i];
  }
  if (options.from.empty()) return {std::nullopt, "--from FILE is missing", false};
  if (options.out.empty()) return {std::nullopt, "--out DIR is missing", false};
  return {std::move(options), "", false};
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
  if (dictionary.bad()) {
    err << "vantiquery wordlists: reading " << options.from << " failed\n";
    return 1;
  }
  const std::string failure = WriteWordLists(lists, options.out);
  if (!failure.empty()) {
    err << "vantiquery wordlists: " << failure << "\n";
    return 1;
  }
  out << WordListSummary(lists, options.from, options.out);
  return 0;
}

int RunWordListsCommand(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  const ParsedWordLists parsed = ParseWordListsArguments(words);
  if (parsed.help) {
    out << kUsage;
    return 0;
  }
  if (!parsed.options) {
    err << "vantiquery wordlists: " << parsed.error << "\n" << kUsage;
    return 2;
  }
  return BuildWordListsCommand(*parsed.options, out, err);
}

}  // namespace vantiquery
