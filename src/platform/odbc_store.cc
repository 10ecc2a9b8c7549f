#include "src/platform/odbc_store.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// unixODBC's wide functions take UTF-16 code units, the library's own text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC SQLWCHAR must be UTF-16");

constexpr std::string_view kWhere = "ODBC";

// Owned ODBC handles. A connection is disconnected by OdbcConnection::Close, not here, so
// that a handle whose connect failed is only freed.
template <SQLSMALLINT kType>
struct HandleFree {
  void operator()(SQLHANDLE handle) const { SQLFreeHandle(kType, handle); }
};
template <SQLSMALLINT kType>
using Handle = std::unique_ptr<void, HandleFree<kType>>;
using ConnectionHandle = Handle<SQL_HANDLE_DBC>;

// A statement's cursor is closed before the handle is freed: psqlODBC 13 keeps the result
// of a statement the server refused to prepare until then, and freeing alone leaks it.
struct StatementFree {
  void operator()(SQLHANDLE handle) const {
    SQLFreeStmt(handle, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
  }
};
using StatementHandle = std::unique_ptr<void, StatementFree>;

SQLWCHAR* Wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

std::u16string FromWide(const SQLWCHAR* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// Every occurrence of a non-empty secret replaced, in case a driver's diagnostic quotes
// it.
std::string Redact(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 5)) {
    text.replace(at, secret.size(), "*****");
  }
  return text;
}

// The diagnostic records of a handle as "[SQLSTATE] message; ...", in UTF-8, on one
// line.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  std::vector<SQLWCHAR> message(512);
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message.data(),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && static_cast<size_t>(length) >= message.size()) {
      message.resize(static_cast<size_t>(length) + 1);
      rc = SQLGetDiagRecW(type, handle, record, state, &native, message.data(),
                          static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    std::string text = Utf16ToUtf8(
        FromWide(message.data(), std::min(static_cast<size_t>(length), message.size() - 1)));
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    if (!out.empty()) out += "; ";
    out += "[" + Utf16ToUtf8(FromWide(state, 5)) + "] " + text;
  }
  return out.empty() ? "no diagnostic from the driver" : out;
}

// The host and the port of a Server value; the port is empty when it names none.
std::pair<std::u16string, std::u16string> SplitServer(std::u16string_view server) {
  if (!server.empty() && server.front() == u'[') {
    const size_t close = server.find(u']');
    if (close != std::u16string_view::npos) {
      std::u16string_view rest = server.substr(close + 1);
      if (!rest.empty() && (rest.front() == u':' || rest.front() == u',')) rest.remove_prefix(1);
      return {std::u16string(server.substr(1, close - 1)), std::u16string(rest)};
    }
  }
  size_t separator = server.rfind(u',');
  // "host:port" only with a single colon: more make it an IPv6 address without a port.
  if (separator == std::u16string_view::npos && server.find(u':') == server.rfind(u':')) {
    separator = server.find(u':');
  }
  if (separator == std::u16string_view::npos) return {std::u16string(server), u""};
  return {std::u16string(server.substr(0, separator)),
          std::u16string(server.substr(separator + 1))};
}

// Writing a value so that the driver manager and the driver both read back exactly that
// value and nothing else. unixODBC reads "{...}" with "}}" standing for "}" (and a later
// key replaces an earlier one). The drivers differ from it (seen with psqlODBC 13.02 and
// FreeTDS 1.3.17):
//  - psqlODBC splits braced values as unixODBC does, but takes the braces off PWD only;
//    any other value would reach the server braces and all. So PWD goes in braces and the
//    rest bare, which a value can be only without ";" and not starting with "{".
//  - FreeTDS takes the braces off every value but knows no "}}": a braced value ends at
//    the first "};". So every value goes in braces and none may hold "}".
// A value that cannot be written is refused; nothing is sent then.
enum class DriverFamily { kPsqlOdbc, kFreeTds };

void AppendKey(std::u16string& out, DriverFamily family, std::u16string_view key,
               std::u16string_view value, std::string_view page_key) {
  const bool braced = family == DriverFamily::kFreeTds || key == u"PWD" || key == u"Driver";
  std::string_view refused;
  if (value.find(u'\0') != std::u16string_view::npos) {
    refused = "a NUL character";
  } else if (family == DriverFamily::kFreeTds && value.find(u'}') != std::u16string_view::npos) {
    refused = "'}', which the FreeTDS driver cannot take";
  } else if (!braced && (value.find(u';') != std::u16string_view::npos ||
                         (!value.empty() && value.front() == u'{'))) {
    refused = "';' or a leading '{', which the driver cannot take there";
  }
  if (!refused.empty()) {
    // Named by its key only: the value may be a password.
    throw MakeError(
        kProviderError, kWhere,
        "the " + std::string(page_key) + " of the connection string holds " + std::string(refused));
  }
  out += key;
  out += u'=';
  if (braced) {
    out += u'{';
    out += ReplaceAll(value, u"}", u"}}");
    out += u'}';
  } else {
    out += value;
  }
  out += u';';
}

// The buffer of one bound parameter; it must stay in place until the statement has run.
struct ParameterBuffer {
  std::u16string text;
  SQLINTEGER whole = 0;
  double real = 0;
  SQL_TIMESTAMP_STRUCT timestamp = {};
  SQLLEN indicator = 0;
};

class OdbcConnection : public SqlConnection {
 public:
  OdbcConnection(std::shared_ptr<void> environment, ConnectionHandle connection, SqlDialect dialect)
      : environment_(std::move(environment)),
        connection_(std::move(connection)),
        dialect_(dialect) {}
  ~OdbcConnection() override { Close(); }

  OdbcConnection(const OdbcConnection&) = delete;  // owns the driver's connection
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  SqlRows Execute(std::u16string_view sql, std::span<const ScriptValue> params) override {
    if (!connection_) throw MakeError(kConnectionClosed, kWhere, "the connection is closed");

    SQLHANDLE raw = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_.get(), &raw))) {
      Fail(sql, Diagnostics(SQL_HANDLE_DBC, connection_.get()));
    }
    const StatementHandle statement(raw);

    std::u16string text(sql);
    Check(sql, statement,
          SQLPrepareW(statement.get(), Wide(text), static_cast<SQLINTEGER>(text.size())));
    std::vector<ParameterBuffer> buffers(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      Bind(sql, statement, static_cast<SQLUSMALLINT>(i + 1), params[i], buffers[i]);
    }
    const SQLRETURN executed = SQLExecute(statement.get());
    // SQL_NO_DATA: an UPDATE or DELETE that matched no row, which is no failure.
    if (executed != SQL_NO_DATA) Check(sql, statement, executed);

    SqlRows result;
    SQLSMALLINT column_count = 0;
    Check(sql, statement, SQLNumResultCols(statement.get(), &column_count));
    if (column_count == 0) return result;
    std::vector<ColumnInfo> columns(static_cast<size_t>(column_count));
    for (size_t i = 0; i < columns.size(); ++i) {
      columns[i] = Describe(sql, statement, static_cast<SQLUSMALLINT>(i + 1));
      result.columns.push_back(columns[i].name);
    }
    for (;;) {
      const SQLRETURN fetched = SQLFetch(statement.get());
      if (fetched == SQL_NO_DATA) break;
      Check(sql, statement, fetched);
      std::vector<ScriptValue>& row = result.rows.emplace_back();
      row.reserve(columns.size());
      for (size_t i = 0; i < columns.size(); ++i) {
        row.push_back(Read(sql, statement, static_cast<SQLUSMALLINT>(i + 1), columns[i]));
      }
    }
    return result;
  }

  bool is_open() const override { return connection_ != nullptr; }
  SqlDialect dialect() const override { return dialect_; }

  void Close() override {
    if (!connection_) return;
    SQLDisconnect(connection_.get());
    connection_.reset();
  }

 private:
  struct ColumnInfo {
    std::u16string name;
    SQLSMALLINT type = SQL_UNKNOWN_TYPE;
    SQLSMALLINT decimal_digits = 0;
  };

  [[noreturn]] static void Fail(std::u16string_view sql, const std::string& diagnostics) {
    // The statement's text holds no value (values are parameters), so it may be shown.
    std::string statement = Utf16ToUtf8(sql);
    if (statement.size() > 120) statement = statement.substr(0, 117) + "...";
    throw MakeError(kProviderError, kWhere, "'" + statement + "' failed: " + diagnostics);
  }

  static void Check(std::u16string_view sql, const StatementHandle& statement, SQLRETURN rc) {
    if (!SQL_SUCCEEDED(rc)) Fail(sql, Diagnostics(SQL_HANDLE_STMT, statement.get()));
  }

  static void Bind(std::u16string_view sql, const StatementHandle& statement, SQLUSMALLINT number,
                   const ScriptValue& value, ParameterBuffer& buffer) {
    SQLSMALLINT c_type = SQL_C_WCHAR;
    SQLSMALLINT sql_type = SQL_WVARCHAR;
    SQLULEN column_size = 1;
    SQLSMALLINT decimal_digits = 0;
    SQLPOINTER data = nullptr;
    SQLLEN buffer_length = 0;
    switch (value.kind()) {
      case ValueKind::kEmpty:
      case ValueKind::kNull:
        buffer.indicator = SQL_NULL_DATA;
        break;
      case ValueKind::kText:
        buffer.text = value.text();
        // Larger than the widest bounded NVARCHAR: the unbounded kind.
        if (buffer.text.size() > 4000) sql_type = SQL_WLONGVARCHAR;
        column_size = std::max<SQLULEN>(buffer.text.size(), 1);
        data = Wide(buffer.text);
        buffer_length = static_cast<SQLLEN>(buffer.text.size() * sizeof(SQLWCHAR));
        buffer.indicator = buffer_length;
        break;
      case ValueKind::kInt16:
      case ValueKind::kInt32:
      case ValueKind::kBool:
        buffer.whole = value.ToInt32();
        c_type = SQL_C_SLONG;
        sql_type = SQL_INTEGER;
        column_size = 10;
        data = &buffer.whole;
        break;
      case ValueKind::kDouble:
        buffer.real = value.real();
        c_type = SQL_C_DOUBLE;
        sql_type = SQL_DOUBLE;
        column_size = 15;
        data = &buffer.real;
        break;
      case ValueKind::kDate: {
        const CivilTime civil = CivilFromSerial(value.date().serial);
        buffer.timestamp.year = static_cast<SQLSMALLINT>(civil.year);
        buffer.timestamp.month = static_cast<SQLUSMALLINT>(civil.month);
        buffer.timestamp.day = static_cast<SQLUSMALLINT>(civil.day);
        buffer.timestamp.hour = static_cast<SQLUSMALLINT>(civil.hour);
        buffer.timestamp.minute = static_cast<SQLUSMALLINT>(civil.minute);
        buffer.timestamp.second = static_cast<SQLUSMALLINT>(civil.second);
        c_type = SQL_C_TYPE_TIMESTAMP;
        sql_type = SQL_TYPE_TIMESTAMP;
        column_size = 19;  // "yyyy-mm-dd hh:mm:ss": whole seconds
        data = &buffer.timestamp;
        break;
      }
      case ValueKind::kObject:
      case ValueKind::kArray:
        throw MakeError(kTypeMismatch, kWhere,
                        "an " + std::string(KindName(value.kind())) + " as parameter " +
                            std::to_string(number) + " of a statement");
    }
    Check(sql, statement,
          SQLBindParameter(statement.get(), number, SQL_PARAM_INPUT, c_type, sql_type, column_size,
                           decimal_digits, data, buffer_length, &buffer.indicator));
  }

  static ColumnInfo Describe(std::u16string_view sql, const StatementHandle& statement,
                             SQLUSMALLINT number) {
    ColumnInfo column;
    std::vector<SQLWCHAR> name(128);
    SQLSMALLINT name_length = 0;
    SQLULEN size = 0;
    SQLSMALLINT nullable = 0;
    const auto describe = [&] {
      return SQLDescribeColW(statement.get(), number, name.data(),
                             static_cast<SQLSMALLINT>(name.size()), &name_length, &column.type,
                             &size, &column.decimal_digits, &nullable);
    };
    Check(sql, statement, describe());
    if (static_cast<size_t>(name_length) >= name.size()) {
      name.resize(static_cast<size_t>(name_length) + 1);
      Check(sql, statement, describe());
    }
    column.name = FromWide(name.data(), static_cast<size_t>(name_length));
    return column;
  }

  // Reads a fixed-size value; false when it is NULL.
  template <typename T>
  static bool ReadFixed(std::u16string_view sql, const StatementHandle& statement,
                        SQLUSMALLINT number, SQLSMALLINT c_type, T& value) {
    SQLLEN indicator = 0;
    Check(sql, statement,
          SQLGetData(statement.get(), number, c_type, &value, sizeof value, &indicator));
    return indicator != SQL_NULL_DATA;
  }

  static ScriptValue Read(std::u16string_view sql, const StatementHandle& statement,
                          SQLUSMALLINT number, const ColumnInfo& column) {
    switch (column.type) {
      case SQL_BIT: {
        SQLINTEGER value = 0;
        if (!ReadFixed(sql, statement, number, SQL_C_SLONG, value)) return ScriptValue::Null();
        return ScriptValue(value != 0);
      }
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER: {
        SQLINTEGER value = 0;
        if (!ReadFixed(sql, statement, number, SQL_C_SLONG, value)) return ScriptValue::Null();
        return ScriptValue(static_cast<int32_t>(value));
      }
      case SQL_BIGINT: {
        SQLBIGINT value = 0;
        if (!ReadFixed(sql, statement, number, SQL_C_SBIGINT, value)) {
          return ScriptValue::Null();
        }
        if (value >= std::numeric_limits<int32_t>::min() &&
            value <= std::numeric_limits<int32_t>::max()) {
          return ScriptValue(static_cast<int32_t>(value));
        }
        return ScriptValue(static_cast<double>(value));
      }
      case SQL_DECIMAL:
      case SQL_NUMERIC:
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        double value = 0;
        if (!ReadFixed(sql, statement, number, SQL_C_DOUBLE, value)) return ScriptValue::Null();
        // An identity or a count the server hands back as NUMERIC(p, 0).
        const bool whole_type = column.type == SQL_DECIMAL || column.type == SQL_NUMERIC;
        if (whole_type && column.decimal_digits == 0 && std::trunc(value) == value &&
            value >= std::numeric_limits<int32_t>::min() &&
            value <= std::numeric_limits<int32_t>::max()) {
          return ScriptValue(static_cast<int32_t>(value));
        }
        return ScriptValue(value);
      }
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIMESTAMP:
      case SQL_DATETIME:
      case SQL_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT value = {};
        if (!ReadFixed(sql, statement, number, SQL_C_TYPE_TIMESTAMP, value)) {
          return ScriptValue::Null();
        }
        const CivilTime civil{value.year, value.month,  value.day,
                              value.hour, value.minute, value.second};
        return ScriptValue(DateTime{SerialFromCivil(civil)});
      }
      default:
        return ReadText(sql, statement, number);
    }
  }

  // Text of any length, read in pieces; any type without a case above comes as text.
  static ScriptValue ReadText(std::u16string_view sql, const StatementHandle& statement,
                              SQLUSMALLINT number) {
    std::u16string text;
    std::vector<SQLWCHAR> piece(2048);
    const size_t capacity = piece.size() - 1;  // one unit for the terminator
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc =
          SQLGetData(statement.get(), number, SQL_C_WCHAR, piece.data(),
                     static_cast<SQLLEN>(piece.size() * sizeof(SQLWCHAR)), &indicator);
      if (rc == SQL_NO_DATA) break;
      Check(sql, statement, rc);
      if (indicator == SQL_NULL_DATA) return ScriptValue::Null();
      // The whole rest fitted, or the buffer holds as much as it can (more follows).
      size_t units = capacity;
      if (indicator != SQL_NO_TOTAL) {
        units = std::min(static_cast<size_t>(indicator) / sizeof(SQLWCHAR), capacity);
      } else if (rc == SQL_SUCCESS) {
        units = std::find(piece.begin(), piece.end(), SQLWCHAR{0}) - piece.begin();
      }
      text += FromWide(piece.data(), units);
      if (rc == SQL_SUCCESS) break;
    }
    return ScriptValue(std::move(text));
  }

  std::shared_ptr<void> environment_;  // outlives the connection
  ConnectionHandle connection_;        // null once closed
  SqlDialect dialect_;
};

class OdbcConnector : public SqlConnector {
 public:
  explicit OdbcConnector(OdbcSettings settings) : settings_(std::move(settings)) {
    SQLHANDLE raw = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw))) {
      throw MakeError(kProviderError, kWhere, "cannot set up the ODBC environment");
    }
    environment_ = std::shared_ptr<void>(raw, HandleFree<SQL_HANDLE_ENV>());
    const SQLRETURN rc =
        SQLSetEnvAttr(raw, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(rc)) {
      throw MakeError(kProviderError, kWhere,
                      "cannot ask for ODBC 3: " + Diagnostics(SQL_HANDLE_ENV, raw));
    }
  }

  std::unique_ptr<SqlConnection> Open(std::u16string_view connection_string,
                                      int timeout_seconds) override {
    const ConnectionString page_string(connection_string);
    std::u16string password = page_string.password();
    // A page that could name any server must not be able to send the secret elsewhere.
    if (password.empty() && settings_.password && !settings_.server.empty() &&
        EqualsIgnoringAsciiCase(page_string.server(), Utf8ToUtf16(settings_.server))) {
      password = Utf8ToUtf16(*settings_.password);
    }
    const std::string secret = Utf16ToUtf8(password);
    const std::string target = "server '" + Utf16ToUtf8(page_string.server()) + "', database '" +
                               Utf16ToUtf8(page_string.database()) + "'";
    const auto fail = [&](const std::string& diagnostics) {
      throw MakeError(kProviderError, ErrorKind::kStoreUnavailable, kWhere,
                      Redact("cannot connect to " + target + ": " + diagnostics, secret));
    };

    SQLHANDLE raw = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_.get(), &raw))) {
      fail(Diagnostics(SQL_HANDLE_ENV, environment_.get()));
    }
    ConnectionHandle connection(raw);
    if (timeout_seconds > 0) {
      const auto seconds = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_seconds));
      // The login time-out bounds the connect; the connection time-out any later wait on
      // the server. A driver that lacks the second still honours the first.
      if (!SQL_SUCCEEDED(SQLSetConnectAttrW(raw, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0))) {
        fail(Diagnostics(SQL_HANDLE_DBC, raw));
      }
      SQLSetConnectAttrW(raw, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
    }

    std::u16string odbc_string = OdbcConnectionString(settings_, page_string, password);
    if (odbc_string.size() > static_cast<size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
      fail("the connection string is too long");
    }
    const SQLRETURN rc = SQLDriverConnectW(raw, nullptr, Wide(odbc_string),
                                           static_cast<SQLSMALLINT>(odbc_string.size()), nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    // The string holds the password: leave nothing of it in freed memory.
    explicit_bzero(odbc_string.data(), odbc_string.size() * sizeof(char16_t));
    explicit_bzero(password.data(), password.size() * sizeof(char16_t));
    if (!SQL_SUCCEEDED(rc)) fail(Diagnostics(SQL_HANDLE_DBC, raw));
    return std::make_unique<OdbcConnection>(environment_, std::move(connection), settings_.dialect);
  }

  SqlDialect dialect() const override { return settings_.dialect; }

 private:
  const OdbcSettings settings_;
  std::shared_ptr<void> environment_;  // shared with every connection it opened
};

}  // namespace

std::shared_ptr<SqlConnector> MakeOdbcConnector(OdbcSettings settings) {
  return std::make_shared<OdbcConnector>(std::move(settings));
}

std::u16string OdbcConnectionString(const OdbcSettings& settings,
                                    const ConnectionString& page_string,
                                    std::u16string_view password) {
  const DriverFamily family =
      settings.dialect == SqlDialect::kSqlServer ? DriverFamily::kFreeTds : DriverFamily::kPsqlOdbc;
  auto [host, port] = SplitServer(page_string.server());
  if (port.empty()) port = Utf8ToUtf16(settings.port);

  std::u16string out;
  AppendKey(out, family, u"Driver", Utf8ToUtf16(settings.driver), "driver setting");
  AppendKey(out, family, u"Server", host, "Server");
  if (!port.empty()) AppendKey(out, family, u"Port", port, "Server's port");
  AppendKey(out, family, u"Database", page_string.database(), "Database");
  AppendKey(out, family, u"UID", page_string.user(), "User ID");
  AppendKey(out, family, u"PWD", password, "Password");
  if (family == DriverFamily::kFreeTds) {
    // TDS 7.4 (SQL Server 2012 and later) carries NVARCHAR(MAX); UTF-8 is the character
    // set FreeTDS converts the server's narrow text to.
    AppendKey(out, family, u"TDS_Version", u"7.4", "");
    AppendKey(out, family, u"ClientCharset", u"UTF-8", "");
  }
  return out;
}

}  // namespace vantiquery
