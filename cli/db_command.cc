/*
 * Registers the `db init` command line and carries it out. Parsing fills the caller's DbOptions;
 * the run then loads the site's configuration, lets each non-empty option replace the configured
 * value, opens a connection through the store's connector and executes the schema statements for
 * that connector's dialect in turn. A failure goes to the error stream and ends the run with 1, so
 * the closing message means that the whole schema went through.
 */
#include "cli/db_command.h"

#include <CLI/CLI.hpp>

#include "host/config/site_config.h"
#include "host/store/keyword_store_factory.h"
#include "src/frame/script_error.h"
#include "src/frame/sql_services.h"
#include "src/frame/text.h"
#include "src/search/keyword_store.h"

namespace vantiquery {
namespace {

constexpr const char* kAbout =
    "Creates the tables of the keyword store (Keyword with its index, and the site's own:\n"
    "KeywordHarvest, ResolvedAddress) in the store that DIR/site.toml configures (default:\n"
    "SQLite in DIR/data). DATABASE, HOST and USER default to database.name, database.server\n"
    "and database.user, the login the site's pages use. A database server is reached as\n"
    "USER at HOST; the password comes from the configured secret, never from the command\n"
    "line.";

}  // namespace

CLI::App* AddDbCommand(CLI::App& app, DbOptions& options) {
  CLI::App* command =
      app.add_subcommand("db", "db init: create the keyword tables in the site's keyword store");
  command->footer(kAbout);
  // `db` alone is refused by the parser, since the work belongs to its action.
  command->require_subcommand(1);
  CLI::App* init =
      command->add_subcommand("init", "create the keyword tables in the site's keyword store");
  init->footer(kAbout);
  // Defaults reach only the options added after this line. A repeated option keeps its last value:
  // `--name a --name b` gives b.
  init->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  init->add_option("--site", options.site, "the site folder (default: the current folder)")
      ->type_name("DIR");
  init->add_option("--name", options.name, "the database (default: database.name)")
      ->type_name("DATABASE");
  init->add_option("--server", options.server, "the database server (default: database.server)")
      ->type_name("HOST");
  init->add_option("--user", options.user, "the login (default: database.user)")->type_name("USER");
  return init;
}

int RunDbInit(const DbOptions& options, std::ostream& out, std::ostream& err) {
  const Result<SiteConfig> loaded = LoadSiteConfig(options.site);
  if (!loaded) {
    err << "vantiquery db: " << loaded.error() << "\n";
    return 1;
  }
  // Empty means not given, so `--name ""` also falls back to the configuration.
  const std::string name = options.name.empty() ? loaded->database.name : options.name;
  const std::string server = options.server.empty() ? loaded->database.server : options.server;
  const std::string user = options.user.empty() ? loaded->database.user : options.user;
  const Result<std::shared_ptr<SqlConnector>> made = MakeKeywordStore(*loaded);
  if (!made) {
    err << "vantiquery db: " << made.error() << "\n";
    return 1;
  }
  try {
    std::unique_ptr<SqlConnection> connection = (*made)->Open(
        SqlConnString(Utf8ToUtf16(server), Utf8ToUtf16(user), u"", Utf8ToUtf16(name)), 25);
    // The statements run in schema order, and the first one that throws stops the loop; those
    // before it have already been executed.
    for (const std::u16string& statement : StoreSchema((*made)->dialect())) {
      connection->Execute(statement, {});
    }
    connection->Close();
  } catch (const ScriptError& error) {
    err << "vantiquery db: " << error.what() << "\n";
    return 1;
  }
  out << "The keyword store's tables are ready in " << StoreBackendName(loaded->database.backend)
      << " database " << name << ".\n";
  return 0;
}

}  // namespace vantiquery
