// The vantiquery command.
//
// Exit status: 0 on success, 1 when the work failed, 2 for a command line that cannot be
// read (with its usage).

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/call_command.h"
#include "cli/db_command.h"
#include "cli/segment_command.h"
#include "cli/site_commands.h"
#include "cli/snapshot_command.h"
#include "cli/wordlists_command.h"
#include "host/config/site_config.h"
#include "host/config/site_paths.h"
#include "host/site/application_store.h"
#include "host/site/class_registry_setup.h"
#include "host/store/keyword_store_factory.h"

namespace {

constexpr const char* kVersion = "vantiquery 1.0";

// The edit distance between `a` and `b` (insertions, deletions, substitutions).
size_t EditDistance(std::string_view a, std::string_view b) {
  // One row of the distance table is enough. After round i, row[j] is the distance between the
  // first i characters of `a` and the first j of `b`; the start is round 0, where j insertions
  // make the prefix of `b` from nothing.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's value one column to the left, which the inner loop has
    // overwritten by the time it is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three candidates are a deletion, an insertion, and a substitution that is free when
      // the characters match. For "db" against "d" the row goes from 0 1 to 1 0 and then to 2 1,
      // so the distance is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// When `word`, standing where a command goes, is none of `app`'s: the refusal, naming the
// nearest command when one is close.
std::optional<std::string> UnknownCommand(const CLI::App& app, std::string_view word) {
  // Options such as --version, and an empty word, are left to the parser.
  if (word.empty() || word.front() == '-') return std::nullopt;
  std::string nearest;
  size_t distance = 3;  // further than two edits is no likely typo
  // With a filter, get_subcommands goes through the registered commands; without one it would give
  // only those already parsed, and nothing has been parsed yet.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    const std::string& name = command->get_name();
    if (name == word) return std::nullopt;
    const size_t d = EditDistance(word, name);
    // Strictly smaller, so on a tie the command registered first stays. For "serch", "serve" is
    // taken at distance 2 and then replaced by "search" at distance 1.
    if (d < distance) {
      distance = d;
      nearest = name;
    }
  }
  std::string refusal = "vantiquery: there is no command \"" + std::string(word) + "\"";
  if (!nearest.empty()) refusal += "; did you mean \"" + nearest + "\"?";
  return refusal + "\nRun vantiquery --help for the commands.";
}

// Runs `call` on its unparsed words. Words or a configuration that cannot be read give 2; after
// that the status is RunCall's own.
int Call(const std::vector<std::string>& words) {
  // Help is looked for only among the leading words that begin with "--", and "-h" is compared
  // before that test ends the loop. `--json --help` prints the usage, while in `PROGID METHOD
  // --help` the loop stops at PROGID and the word stays an argument of the method.
  for (const std::string& word : words) {
    if (word == "--help" || word == "-h") {
      std::cout << vantiquery::CallUsage();
      return 0;
    }
    if (!word.starts_with("--")) break;
  }
  const vantiquery::Result<vantiquery::CallOptions> parsed = vantiquery::ParseCallArguments(words);
  if (!parsed) {
    std::cerr << "vantiquery call: " << parsed.error() << "\n" << vantiquery::CallUsage();
    return 2;
  }
  const vantiquery::Result<vantiquery::SiteConfig> site = vantiquery::LoadSiteConfig(parsed->site);
  if (!site) {
    std::cerr << "vantiquery call: " << site.error() << "\n";
    return 2;
  }
  vantiquery::RegistrySetup setup = vantiquery::RegistrySetupFor(*site);
  vantiquery::Result<std::shared_ptr<vantiquery::SqlConnector>> store =
      vantiquery::MakeKeywordStore(*site);
  if (store) {
    setup.keyword_store = std::move(*store);
  } else {
    // The keyword store is needed only by the search front; other calls go on without it.
    std::cerr << "vantiquery call: no keyword store: " << store.error() << "\n";
  }
  // The registry is built from `setup`, so the store has to be put there before this call.
  const std::shared_ptr<vantiquery::ClassRegistry> registry = vantiquery::MakeClassRegistry(setup);
  return vantiquery::RunCall(*parsed, registry, std::make_shared<vantiquery::ApplicationStore>(),
                             std::cout, std::cerr);
}

// The options every command that opens a site takes.
void AddSiteOptions(CLI::App& command, vantiquery::SiteOptions& site, bool with_demo) {
  // Parsing writes through references into `site`, which must therefore outlive the parse. The
  // callback records that the option was given, which the value cannot tell: `--site .` equals the
  // default, yet the demo treats a named folder differently.
  command.add_option("--site", site.site, "the site folder (default: the current folder)")
      ->check([](const std::string& folder) {
        // A validator answers with an empty string to accept the value and with the error text to
        // refuse it.
        return folder.empty() ? std::string("the site folder cannot be empty") : std::string();
      })
      ->each([&site](const std::string&) { site.site_given = true; });
  command.add_option("--config", site.config,
                     "the configuration file (default: site.toml in the site folder)");
  if (with_demo) {
    command.add_flag("--demo", site.demo,
                     "serve the demo engines on loopback and fill their address into the "
                     "configuration's {demo}");
    // Port 0 is in the range because it lets the system pick a free port.
    command.add_option("--demo-port", site.demo_port, "the demo engines' port (default: any)")
        ->check(CLI::Range(0, 65535));
  }
}

}  // namespace

// Registers every command, refuses an unknown first word, parses, and then runs the one command
// that was named.
int main(int argc, char** argv) {
  CLI::App app{"Vantiquery: the server of a Chinese meta-search site", "vantiquery"};
  app.require_subcommand(1);
  app.set_version_flag("--version", kVersion);

  // The option structs are locals of main because the parser keeps references to them and fills
  // them during app.parse below.
  vantiquery::ServeOptions serve;
  CLI::App* serve_command = app.add_subcommand("serve", "run the site's web host");
  AddSiteOptions(*serve_command, serve.site, true);
  serve_command->add_option("--listen", serve.site.listen,
                            "host:port to listen on (default: the configuration's)");
  serve_command->add_option("--static", serve.site.static_folder,
                            "the site's static folder (default: the configuration's)");
  serve_command->add_option("--access-log", serve.access_log,
                            "the access log file, - for standard error, \"\" for none");
  serve_command->add_option("--error-log", serve.error_log,
                            "the error log file, - for standard error");

  vantiquery::SearchOptions search;
  CLI::App* search_command =
      app.add_subcommand("search", "search as the site does, from the terminal");
  AddSiteOptions(*search_command, search.site, true);
  search_command->add_option("keyword", search.keyword, "the keyword")->required();
  search_command->add_flag("--anew", search.anew, "harvest anew whatever the cache holds");
  search_command->add_flag("--json", search.json, "print the JSON /api/search answers");

  vantiquery::EngineTestOptions engine_test;
  CLI::App* engine_test_command = app.add_subcommand(
      "engine-test", "try an engine's profile on its live page and print the items it cuts");
  AddSiteOptions(*engine_test_command, engine_test.site, true);
  // The upper bound only stops absurd numbers; RunEngineTestCommand checks the number against the
  // engines the site really has.
  engine_test_command->add_option("--engine", engine_test.engine, "the engine's number (from 1)")
      ->check(CLI::Range(1, 1000));
  engine_test_command->add_option("keyword", engine_test.keyword, "the keyword")->required();

  vantiquery::KeywordTestOptions keyword_test;
  CLI::App* keyword_test_command = app.add_subcommand(
      "keyword-test", "try the related-keyword source and print the words it gives");
  AddSiteOptions(*keyword_test_command, keyword_test.site, true);
  keyword_test_command->add_option("keyword", keyword_test.keyword, "the keyword")->required();

  vantiquery::SiteOptions admin;
  CLI::App* admin_command = app.add_subcommand(
      "admin-password", "set the administrator's password (stored as a salted hash)");
  AddSiteOptions(*admin_command, admin, false);

  // `call` reads its own words: steps set apart by "::", each a method and its arguments.
  CLI::App* call_command =
      app.add_subcommand("call", "call any method of any class of the library (call --help)");
  // From the first word the parser does not know, the rest is left untouched in remaining(), which
  // keeps `::` and the options of `call` for its own reader.
  call_command->prefix_command();
  call_command->set_help_flag();  // its own reader answers --help

  vantiquery::DbOptions db;
  // This is the `init` action rather than `db` itself, so the test after parsing asks whether
  // `init` was named.
  CLI::App* db_init_command = vantiquery::AddDbCommand(app, db);
  vantiquery::SnapshotOptions snapshot;
  CLI::App* snapshot_command = vantiquery::AddSnapshotCommand(app, snapshot);
  vantiquery::SegmentOptions segment;
  CLI::App* segment_command = vantiquery::AddSegmentCommand(app, segment);
  vantiquery::WordListsOptions wordlists;
  CLI::App* wordlists_build_command = vantiquery::AddWordListsCommand(app, wordlists);
  CLI::App* version_command = app.add_subcommand("version", "print the version");

  // Done before the parse, so that a mistyped command gets a suggestion instead of the parser's
  // general error. Only the first word is looked at.
  if (argc >= 2) {
    if (const std::optional<std::string> refusal = UnknownCommand(app, argv[1])) {
      std::cerr << *refusal << "\n";
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version requests also arrive as exceptions. exit() prints the text that belongs to
    // each and returns 0 for those two; the parser's various error codes are all turned into 2.
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }

  // Exactly one top-level command is required, so at most one of these tests holds and their order
  // does not matter.
  if (serve_command->parsed()) return vantiquery::RunServe(serve, std::cout, std::cerr);
  if (search_command->parsed()) return vantiquery::RunSearchCommand(search, std::cout, std::cerr);
  if (engine_test_command->parsed()) {
    return vantiquery::RunEngineTestCommand(engine_test, std::cout, std::cerr);
  }
  if (keyword_test_command->parsed()) {
    return vantiquery::RunKeywordTestCommand(keyword_test, std::cout, std::cerr);
  }
  if (admin_command->parsed()) {
    return vantiquery::RunAdminPasswordCommand(admin, std::cin, std::cout, std::cerr);
  }
  if (call_command->parsed()) return Call(call_command->remaining());
  if (db_init_command->parsed()) return vantiquery::RunDbInit(db, std::cout, std::cerr);
  if (snapshot_command->parsed()) return vantiquery::RunSnapshotCommand(snapshot);
  if (segment_command->parsed()) return vantiquery::RunSegment(segment, std::cout, std::cerr);
  if (wordlists_build_command->parsed()) {
    return vantiquery::BuildWordListsCommand(wordlists, std::cout, std::cerr);
  }
  if (version_command->parsed()) {
    std::cout << kVersion << "\n";
    return 0;
  }
  return 2;
}
