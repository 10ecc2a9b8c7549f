// The keyword store a site's configuration describes: SQLite in the site's data folder
// (the default), or a database server through ODBC.
//
// Thread-safety: safe to call from any thread; the connector it makes is shared by every
// page of the site.

#ifndef VANTIQUERY_HOST_STORE_KEYWORD_STORE_FACTORY_H_
#define VANTIQUERY_HOST_STORE_KEYWORD_STORE_FACTORY_H_

#include <memory>
#include <string>
#include <vector>

#include "host/config/site_config.h"
#include "src/frame/result.h"
#include "src/frame/sql_services.h"

namespace vantiquery {

// The statements that make the store's tables when missing: the table Keyword the
// library keeps and the site's own harvest table (harvest_table.h).
std::vector<std::u16string> StoreSchema(SqlDialect dialect);

// The store's connector. SQLite creates its data folder on the first connection; an ODBC
// store gets the password the configuration names (database_password.h). Fails when the
// password cannot be read.
Result<std::shared_ptr<SqlConnector>> MakeKeywordStore(const SiteConfig& config);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_STORE_KEYWORD_STORE_FACTORY_H_
