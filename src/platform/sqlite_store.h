// The embedded keyword store: SQLite files in the site's data folder.
//
// The connection string's Database names the file inside the data folder (a plain name;
// ".db" is added when it has no extension); a name that would leave the folder is
// refused. The data folder and the file are created with the keyword table when missing and runs in
// WAL mode, so that readers do not wait for a writer. Server, User ID and Password are not used.

#ifndef VANTIQUERY_SRC_PLATFORM_SQLITE_STORE_H_
#define VANTIQUERY_SRC_PLATFORM_SQLITE_STORE_H_

#include <memory>
#include <string>
#include <vector>

#include "src/frame/sql_services.h"

namespace vantiquery {

struct SqliteSettings {
  std::string data_folder;
  // Statements run on every new connection to create what is missing (the keyword
  // table and its index); each must be harmless when its object exists.
  std::vector<std::u16string> schema;
};

std::shared_ptr<SqlConnector> MakeSqliteConnector(SqliteSettings settings);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_SQLITE_STORE_H_
