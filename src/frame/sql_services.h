// Interfaces of the SQL store the keyword table lives in.
//
// A connection is opened from a connection string of the form
// "Provider=...;Server=...;User ID=...;Password=...;Database=...;" and runs single
// statements with positional parameters ("?") only: no value ever becomes part of a
// statement's text. Which database engine serves (the embedded SQLite file or a database
// server through ODBC) is a setting of the site, made when the connector is built, not
// something a page chooses.
//
// Errors are ScriptErrors whose description names the statement's purpose and the
// engine's message; a password never appears in one.
//
// Thread-safety: a connector may be shared; a connection serves one page's thread.

#ifndef VANTIQUERY_FRAME_SQL_SERVICES_H_
#define VANTIQUERY_FRAME_SQL_SERVICES_H_

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/script_value.h"

namespace vantiquery {

// The rows a statement returned; values are text, whole numbers, doubles, dates or null.
struct SqlRows {
  std::vector<std::u16string> columns;
  std::vector<std::vector<ScriptValue>> rows;

  // The value of a column (name compared ignoring ASCII case) in a row. Throws
  // ScriptError 5 when the column does not exist.
  const ScriptValue& Get(size_t row, std::u16string_view column) const;
};

// The dialect of the statements a connection takes, for the few that differ.
enum class SqlDialect { kSqlite, kPostgres, kSqlServer };

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Runs one statement; `sql` holds a "?" for each parameter. Returns the rows of a
  // query, or no rows. Throws when the connection is closed or the engine rejects it.
  virtual SqlRows Execute(std::u16string_view sql, std::span<const ScriptValue> params) = 0;
  virtual bool is_open() const = 0;
  virtual SqlDialect dialect() const = 0;
  // Closes the connection; harmless when it is closed already.
  virtual void Close() = 0;
};

class SqlConnector {
 public:
  virtual ~SqlConnector() = default;
  // Opens a connection, waiting at most `timeout_seconds` for the server. Throws
  // ScriptError when it cannot be opened (server unreachable, login refused, database
  // missing, time-out); the description never holds the password.
  virtual std::unique_ptr<SqlConnection> Open(std::u16string_view connection_string,
                                              int timeout_seconds) = 0;
  virtual SqlDialect dialect() const = 0;
};

// The keys and values of a connection string: "key=value" pairs separated by ";", keys
// compared ignoring ASCII case and surrounding spaces, a value may be enclosed in double
// quotes to hold a ";". Later keys replace earlier ones.
class ConnectionString {
 public:
  explicit ConnectionString(std::u16string_view text);

  // The value of a key, or nothing.
  std::optional<std::u16string> Get(std::u16string_view key) const;
  // Provider, Server, User ID, Password, Database, "" when absent.
  std::u16string provider() const { return Get(u"Provider").value_or(u""); }
  std::u16string server() const { return Get(u"Server").value_or(u""); }
  std::u16string user() const { return Get(u"User ID").value_or(u""); }
  std::u16string password() const { return Get(u"Password").value_or(u""); }
  std::u16string database() const { return Get(u"Database").value_or(u""); }

 private:
  std::map<std::u16string, std::u16string> values_;  // key lowered
};

// The connection string the site's pages give SQLConn, of these four values as they stand
// (joined without quoting, as the pages always joined them):
// "Provider=SQLOLEDB.1;Persist Security Info=False;Server=<server>;User ID=<user>;
// Password=<password>;Database=<database>;".
std::u16string SqlConnString(std::u16string_view server, std::u16string_view user,
                             std::u16string_view password, std::u16string_view database);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SQL_SERVICES_H_
