// The commands that run a whole site: `serve`, `search`, `engine-test`, `keyword-test` and
// `admin-password`.
//
// Each loads the site's configuration (the site folder's site.toml, or the file --config
// names) and opens the site as the web host does, so a search from a terminal and one from
// a browser share the keyword store, the cache files and the engines' health. With --demo
// the demo engines are served on loopback beside it (host/demo/demo_engines.h).
//
// Thread-safety: each runs on the calling thread (serve until a signal stops it).

#ifndef VANTIQUERY_CLI_SITE_COMMANDS_H_
#define VANTIQUERY_CLI_SITE_COMMANDS_H_

#include <iosfwd>
#include <optional>
#include <string>

namespace vantiquery {

// Where the site is and what of its configuration the command line overrides.
struct SiteOptions {
  std::string site = ".";
  bool site_given = false;    // --site was on the command line
  std::string config;         // "": the site folder's site.toml
  std::string static_folder;  // "": the configuration's
  std::string listen;         // "": the configuration's
  bool demo = false;          // serve the demo engines beside the site
  int demo_port = 0;          // 0: any free port
};

struct ServeOptions {
  SiteOptions site;
  std::string access_log = "-";  // a file, or "-" for standard error, "" for none
  std::string error_log = "-";
};
// Serves the site until SIGINT or SIGTERM. Returns the exit status: 0 after a clean stop,
// 1 when the site cannot be opened or the address cannot be listened on.
int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err);

struct SearchOptions {
  SiteOptions site;
  std::string keyword;
  bool anew = false;
  bool json = false;
};
// A whole search from the terminal: a line per engine (on a terminal), then the items as
// a table, or the JSON the site's /api/search answers. Exit status 0, or 1 when the
// search could not run. With --demo and no --site, the search runs in a throwaway site
// folder (the configuration still read from the current folder's site.toml or --config):
// its results point at this run's demo engines, and no site of the operator's keeps them.
int RunSearchCommand(const SearchOptions& options, std::ostream& out, std::ostream& err);

struct EngineTestOptions {
  SiteOptions site;
  std::string keyword;
  int engine = 1;
};
// The engine test of the admin pages, for engine `engine` of the configuration: each item
// the markers cut from the live page, as title, summary and address lines.
int RunEngineTestCommand(const EngineTestOptions& options, std::ostream& out, std::ostream& err);

struct KeywordTestOptions {
  SiteOptions site;
  std::string keyword;
};
// The related-keyword source test: the words cut from the configured source's live page.
int RunKeywordTestCommand(const KeywordTestOptions& options, std::ostream& out, std::ostream& err);

// Asks for a new administrator password (twice, without echo on a terminal; one line from
// standard input otherwise) and writes its salted hash into the configuration.
int RunAdminPasswordCommand(const SiteOptions& options, std::istream& in, std::ostream& out,
                            std::ostream& err);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_SITE_COMMANDS_H_
