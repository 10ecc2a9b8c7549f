// The vantiquery command.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/call_command.h"
#include "cli/db_command.h"
#include "cli/snapshot_command.h"
#include "cli/segment_command.h"
#include "cli/wordlists_command.h"
#include "host/application_store.h"
#include "host/site_config.h"
#include "src/library.h"
#include "src/platform/linux_platform.h"

namespace {

constexpr const char* kUsage =
    "usage: vantiquery COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  call      call any method of any class of the library (vantiquery call --help)\n"
    "  db init   create the keyword table in the site's keyword store\n"
    "  snapshot  show an outside page as the site's snapshot does (vantiquery snapshot --help)\n"
    "  segment   segment a Chinese text with the site's word lists (--pinyin: initials)\n"
    "  wordlists build the word lists from a dictionary such as jieba's dict.txt\n"
    "  version   print the version\n"
    "  help      print this text\n";

int Call(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--help" || word == "-h") {
      std::cout << vantiquery::CallUsage();
      return 0;
    }
    if (!word.starts_with("--")) break;
  }
  const vantiquery::ParsedCall parsed = vantiquery::ParseCallArguments(words);
  if (!parsed.options) {
    std::cerr << "vantiquery call: " << parsed.error << "\n" << vantiquery::CallUsage();
    return 2;
  }
  const vantiquery::SiteConfigResult site = vantiquery::LoadSiteConfig(parsed.options->site);
  if (!site.config) {
    std::cerr << "vantiquery call: " << site.error << "\n";
    return 2;
  }
  auto services = std::make_shared<vantiquery::Services>(*vantiquery::MakeLinuxServices());
  const vantiquery::ConnectorResult store = vantiquery::MakeSqlConnector(*site.config);
  if (store.connector == nullptr) {
    // The keyword store is needed only by the search front; other calls go on without it.
    std::cerr << "vantiquery call: no keyword store: " << store.error << "\n";
  }
  services->sql = store.connector;
  services->word_list_folder = vantiquery::WordListFolder(*site.config);
  auto registry = std::make_shared<vantiquery::ClassRegistry>();
  vantiquery::RegisterLibraryClasses(*registry, services);
  vantiquery::RegisterLinuxHostServices(
      *registry, vantiquery::PlatformConfig{vantiquery::SystemFolder(parsed.options->site)});
  return vantiquery::RunCall(*parsed.options, registry,
                             std::make_shared<vantiquery::ApplicationStore>(), std::cout,
                             std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return args.empty() ? 2 : 0;
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "call") return Call({args.begin() + 1, args.end()});
  if (command == "db") {
    return vantiquery::RunDbCommand(std::vector<std::string>(args.begin() + 1, args.end()),
                                    std::cout, std::cerr);
  }
  if (command == "snapshot") {
    return vantiquery::SnapshotMain(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (command == "segment") return vantiquery::RunSegmentCommand(rest, std::cout, std::cerr);
  if (command == "wordlists") return vantiquery::RunWordListsCommand(rest, std::cout, std::cerr);
  if (command == "version" || command == "--version") {
    std::cout << "vantiquery 1.0\n";
    return 0;
  }
  std::cerr << "vantiquery: unknown command '" << command << "'\n" << kUsage;
  return 2;
}
