// The keyword store on a database server, through ODBC (the unixODBC driver manager):
// SQL Server through FreeTDS, PostgreSQL through psqlODBC's Unicode driver.
//
// A page's connection string ("Provider=...;Server=...;User ID=...;Password=...;
// Database=...;") is translated into the driver's own keys; the Provider key is ignored,
// since the site's settings choose the driver. Values are written so that none can add or
// replace a key; a value the driver could not read back as written is refused. Statements are
// prepared and run with bound parameters: text as UTF-16 (SQL_C_WCHAR), whole numbers as 32-bit
// integers, doubles, dates as timestamps to the second, empty and null as NULL. Rows come back as
// text, 32-bit whole numbers (doubles when larger), doubles, dates (to the second; fractions
// dropped), booleans and null.
//
// Failures are ScriptErrors: kProviderError with the driver's diagnostics (SQLSTATE and
// message) for a connection or statement the driver or server refused, kConnectionClosed
// for a statement on a closed connection. No error text holds the password or the
// connection string handed to the driver.
//
// Thread-safety: the connector may be shared between threads; a connection serves one
// thread at a time.

#ifndef VANTIQUERY_SRC_PLATFORM_ODBC_STORE_H_
#define VANTIQUERY_SRC_PLATFORM_ODBC_STORE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/frame/sql_services.h"

namespace vantiquery {

struct OdbcSettings {
  // The driver's name as the driver manager knows it ("PostgreSQL Unicode", "FreeTDS").
  std::string driver;
  // kSqlServer: the driver is FreeTDS and gets its keys; otherwise psqlODBC's.
  SqlDialect dialect = SqlDialect::kPostgres;
  // The site's secret, used when the page's connection string has an empty Password and
  // names `server`: the secret goes to the site's own database server and to no other.
  std::optional<std::string> password;
  // The server's port when the page's Server names none; empty for the driver's default.
  std::string port;
  // The server the secret belongs to, as the pages name it ("db.example,5432"); compared
  // ignoring ASCII case. Empty: the secret is never used.
  std::string server;
};

// A connector opening connections with `settings`. Throws ScriptError kProviderError when
// the ODBC environment cannot be set up.
std::shared_ptr<SqlConnector> MakeOdbcConnector(OdbcSettings settings);

// The connection string handed to the driver for a page's connection string and the
// password to log in with (the page's or the site's). Server may be "host", "host,port",
// "host:port" or "[v6 address]:port"; a port there wins over `settings.port`, and Port is
// left out when neither gives one. psqlODBC gets PWD in braces ("}" doubled) and the other
// values bare; FreeTDS gets every value in braces. Throws ScriptError kProviderError,
// naming the key but not the value, for a value that cannot be written that way: with ";"
// or a leading "{" outside psqlODBC's PWD, with "}" for FreeTDS, or with a NUL. Pure.
std::u16string OdbcConnectionString(const OdbcSettings& settings,
                                    const ConnectionString& page_string,
                                    std::u16string_view password);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_ODBC_STORE_H_
