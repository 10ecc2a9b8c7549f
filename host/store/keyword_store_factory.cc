/*
 * Turns the site's configuration into a connector for its keyword store. SQLite gets a folder, the
 * joined schema of all the tables and the keyword write statements, while a database server gets
 * its connection settings and password.
 */
#include "host/store/keyword_store_factory.h"

#include <filesystem>
#include <utility>

#include "host/config/database_password.h"
#include "host/store/harvest_table.h"
#include "host/store/resolved_table.h"
#include "src/platform/odbc_store.h"
#include "src/platform/sqlite_store.h"
#include "src/search/keyword_store.h"

namespace vantiquery {

std::vector<std::u16string> StoreSchema(SqlDialect dialect) {
  std::vector<std::u16string> schema = KeywordTableSchema(dialect);
  // The loop moves the strings out of a temporary vector, which lives until the loop ends.
  for (std::u16string& statement : HarvestTableSchema(dialect)) {
    schema.push_back(std::move(statement));
  }
  for (std::u16string& statement : ResolvedTableSchema(dialect)) {
    schema.push_back(std::move(statement));
  }
  return schema;
}

Result<std::shared_ptr<SqlConnector>> MakeKeywordStore(const SiteConfig& config) {
  const DatabaseConfig& database = config.database;
  if (database.backend == StoreBackend::kSqlite) {
    std::filesystem::path folder(database.data_folder);
    // A relative folder is taken from the site folder, not the process's working directory: "data"
    // under "/srv/site" gives "/srv/site/data". An absolute one is used as it is.
    if (folder.is_relative()) folder = std::filesystem::path(config.site_folder) / folder;
    return MakeSqliteConnector(SqliteSettings{folder.string(), StoreSchema(SqlDialect::kSqlite),
                                              KeywordWriteStatements(SqlDialect::kSqlite)});
  }
  Result<std::optional<std::string>> password = ReadDatabasePassword(database);
  // An unreadable password ends here with its own error, before any connector is made.
  if (!password) return Failure(password.error());
  OdbcSettings settings;
  settings.driver = database.driver;
  settings.dialect = database.dialect;
  settings.password = std::move(*password);
  settings.port = database.port;
  settings.server = database.server;
  return MakeOdbcConnector(std::move(settings));
}

}  // namespace vantiquery
