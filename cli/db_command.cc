#include "cli/db_command.h"

#include "host/site/keyword_store_factory.h"
#include "host/site/site_config.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/search/keyword_store.h"

namespace vantiquery {
namespace {

constexpr const char* kUsage =
    "usage: vantiquery db init [--site DIR] [--name DATABASE] [--server HOST] [--user USER]\n"
    "\n"
    "Creates the table Keyword and its index in the keyword store that DIR/site.toml\n"
    "configures (default: SQLite in DIR/data). DATABASE, HOST and USER default to\n"
    "database.name, database.server and database.user, the login the site's pages use. A\n"
    "database server is reached as USER at HOST; the password comes from the site's\n"
    "configured secret, never from the command line.\n";

}  // namespace

int RunDbCommand(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  if (words.empty() || words[0] != "init") {
    err << kUsage;
    return 2;
  }
  std::string site = ".";
  std::string name;
  std::string server;
  std::string user;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string* target = nullptr;
    if (words[i] == "--site") target = &site;
    if (words[i] == "--name") target = &name;
    if (words[i] == "--server") target = &server;
    if (words[i] == "--user") target = &user;
    if (target != nullptr && i + 1 < words.size()) {
      *target = words[++i];
    } else if (words[i] == "--help" || words[i] == "-h") {
      out << kUsage;
      return 0;
    } else {
      err << "vantiquery db: unexpected argument " << words[i] << "\n" << kUsage;
      return 2;
    }
  }
  const Result<SiteConfig> loaded = LoadSiteConfig(site);
  if (!loaded) {
    err << "vantiquery db: " << loaded.error() << "\n";
    return 1;
  }
  if (name.empty()) name = loaded->database.name;
  if (server.empty()) server = loaded->database.server;
  if (user.empty()) user = loaded->database.user;
  const Result<std::shared_ptr<SqlConnector>> made = MakeKeywordStore(*loaded);
  if (!made) {
    err << "vantiquery db: " << made.error() << "\n";
    return 1;
  }
  try {
    const std::u16string connection_string =
        u"Provider=SQLOLEDB.1;Persist Security Info=False;Server=" + Utf8ToUtf16(server) +
        u";User ID=" + Utf8ToUtf16(user) + u";Password=;Database=" + Utf8ToUtf16(name) + u";";
    std::unique_ptr<SqlConnection> connection = (*made)->Open(connection_string, 25);
    for (const std::u16string& statement : KeywordTableSchema((*made)->dialect())) {
      connection->Execute(statement, {});
    }
    connection->Close();
  } catch (const ScriptError& error) {
    err << "vantiquery db: " << error.what() << "\n";
    return 1;
  }
  out << "The table Keyword is ready in " << loaded->database.backend << " database " << name
      << ".\n";
  return 0;
}

}  // namespace vantiquery
