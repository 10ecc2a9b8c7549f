// The site's configuration, read from site.toml in the site folder.
//
// For now it holds the keyword store: which backend serves (the embedded SQLite files in
// the site's data folder, or a database server through ODBC), and where the database
// password comes from; and where the segmentation's word lists are. The password is never written
// in the file itself: it comes from an environment variable or from a file that only its owner can
// read.
//
//   [database]
//   backend = "sqlite"                   # or "odbc"
//   data_folder = "data"                 # sqlite: relative to the site folder
//   name = "Vantiquery"                  # the database the site's pages name
//   driver = "PostgreSQL Unicode"        # odbc: the driver's name in odbcinst.ini
//   dialect = "postgres"                 # odbc: "postgres" or "sqlserver"
//   port = "5432"                        # odbc: when the pages' server name has none
//   server = "db.example"                # odbc: the password is sent to this server only
//   password_env = "VANTIQUERY_DB_PASSWORD"
//   password_file = "/etc/vantiquery/db-password"
//
//   [dictionary]
//   folder = "wordlists"                 # the segmentation's word lists (WordListA.vwl ...),
//                                        # relative to the site folder; "" for the lists
//                                        # in system32/Vantilex below the system folder
//
// Thread-safety: values; read once at start.

#ifndef VANTIQUERY_HOST_SITE_CONFIG_H_
#define VANTIQUERY_HOST_SITE_CONFIG_H_

#include <memory>
#include <optional>
#include <string>

#include "src/frame/sql_services.h"

namespace vantiquery {

struct DatabaseConfig {
  std::string backend = "sqlite";
  std::string data_folder = "data";
  std::string name = "Vantiquery";
  std::string driver;
  std::string dialect = "postgres";
  std::string port;    // odbc: when the pages' server name carries none
  std::string server;  // odbc: the server the password belongs to, as the pages name it
  std::string password_env;
  std::string password_file;
};

struct DictionaryConfig {
  std::string folder = "wordlists";
};

struct SiteConfig {
  std::string site_folder;  // absolute or as given
  DatabaseConfig database;
  DictionaryConfig dictionary;
};

// The folder the word lists are read from (Services::word_list_folder): dictionary.folder,
// taken from the site folder when relative; "" when dictionary.folder is "".
std::string WordListFolder(const SiteConfig& config);

// The folder that stands for the system's Windows folder (GetSpecialFolder(0)):
// $VANTIQUERY_SYSTEM_FOLDER, or the folder "system" of the site.
std::string SystemFolder(const std::string& site_folder);

// The configuration of the site in `site_folder`: its site.toml when there is one, the
// defaults otherwise. Returns an error message naming the file, the line and the key
// when the file cannot be read or holds a value of the wrong kind.
struct SiteConfigResult {
  std::optional<SiteConfig> config;
  std::string error;
};
SiteConfigResult LoadSiteConfig(const std::string& site_folder);

// The database password, from the environment variable or the owner-only file the
// configuration names; nothing when it names neither. Returns an error message when the
// file is missing or can be read by others than its owner.
struct SecretResult {
  std::optional<std::string> secret;
  std::string error;
};
SecretResult ReadDatabasePassword(const DatabaseConfig& database);

// The keyword store the configuration describes (SQLite creates its data folder on the
// first connection). Returns nothing and an error message when the configuration is not usable.
struct ConnectorResult {
  std::shared_ptr<SqlConnector> connector;
  std::string error;
};
ConnectorResult MakeSqlConnector(const SiteConfig& config);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_CONFIG_H_
