// `vantiquery db init`: creates the keyword table (and its index) in the site's keyword
// store, on whichever backend the site is configured for.
//
//   vantiquery db init [--site DIR] [--name DATABASE] [--server HOST] [--user USER]
//
// DATABASE, HOST and USER default to the configuration's database.name, database.server
// and database.user; the password of a database server comes from the site's configured
// secret, never from the command line.
//
// Thread-safety: RunDbInit runs on the calling thread.

#ifndef VANTIQUERY_CLI_DB_COMMAND_H_
#define VANTIQUERY_CLI_DB_COMMAND_H_

#include <ostream>
#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace vantiquery {

struct DbOptions {
  std::string site = ".";
  std::string name;    // "": the configuration's database.name
  std::string server;  // "": the configuration's database.server
  std::string user;    // "": the configuration's database.user
};

// Adds the command `db` and its action `init` to `app`. Reading a command line that
// names them fills `options`, which must outlive the parse. Returns the action, the
// command that is parsed when the table is to be made; both are owned by `app`.
CLI::App* AddDbCommand(CLI::App& app, DbOptions& options);

// Creates the table Keyword and its index in the site's keyword store and says so on
// `out`; a failure goes to `err`. Returns 0, or 1 when the configuration cannot be read,
// the store cannot be reached or a statement fails.
int RunDbInit(const DbOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_DB_COMMAND_H_
