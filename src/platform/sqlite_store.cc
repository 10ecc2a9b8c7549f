#include "src/platform/sqlite_store.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr std::string_view kWhere = "SQLite";

struct DatabaseClose {
  void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct StatementFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// A column declared with a date type (DATETIME, DATE, TIMESTAMP, in any case).
bool DeclaredAsDate(const char* declared) {
  if (declared == nullptr) return false;
  std::string type(declared);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type.starts_with("date") || type.starts_with("timestamp");
}

// A plain file name: no folder parts, nothing that climbs out of the data folder.
bool IsPlainName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(u"/\\:") == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

// An open database file with the statements prepared on it. Handles outlive the
// connections that use them: a closed connection gives its handle back to the pool, so
// that a page's request does not pay for opening the file and preparing the statements.
struct DatabaseHandle {
  std::string path;
  ino_t inode = 0;
  dev_t device = 0;
  ino_t log_inode = 0;  // the write-ahead log beside the file when the handle went idle
  std::unique_ptr<sqlite3, DatabaseClose> database;
  std::map<std::u16string, Statement> statements;
};

class HandlePool {
 public:
  // An idle handle on `path`, or nothing.
  std::unique_ptr<DatabaseHandle> Take(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if ((*it)->path == path) {
        std::unique_ptr<DatabaseHandle> handle = std::move(*it);
        idle_.erase(it);
        return handle;
      }
    }
    return nullptr;
  }

  // Keeps a handle for reuse; beyond the limit it is closed.
  void Give(std::unique_ptr<DatabaseHandle> handle) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(handle));
  }

 private:
  static constexpr size_t kMaxIdle = 16;
  std::mutex mutex_;
  std::vector<std::unique_ptr<DatabaseHandle>> idle_;  // guarded by mutex_
};

class SqliteConnection : public SqlConnection {
 public:
  SqliteConnection(std::unique_ptr<DatabaseHandle> handle, std::shared_ptr<HandlePool> pool)
      : handle_(std::move(handle)), pool_(std::move(pool)) {}
  ~SqliteConnection() override { Close(); }

  SqlRows Execute(std::u16string_view sql, std::span<const ScriptValue> params) override {
    if (!handle_) {
      throw MakeError(kConnectionClosed, kWhere, "the connection is closed");
    }
    sqlite3_stmt* statement = Prepared(sql);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (size_t i = 0; i < params.size(); ++i) Bind(statement, static_cast<int>(i + 1), params[i]);
    SqlRows rows;
    const int count = sqlite3_column_count(statement);
    rows.columns.reserve(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
      rows.columns.emplace_back(Utf8ToUtf16(sqlite3_column_name(statement, c)));
    }
    while (true) {
      const int step = sqlite3_step(statement);
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) {
        const std::string message = sqlite3_errmsg(database());
        sqlite3_reset(statement);
        throw MakeError(kProviderError, kWhere, "'" + Utf16ToUtf8(sql) + "' failed: " + message);
      }
      std::vector<ScriptValue> row;
      for (int c = 0; c < count; ++c) row.push_back(Column(statement, c));
      rows.rows.push_back(std::move(row));
    }
    sqlite3_reset(statement);
    return rows;
  }

  bool is_open() const override { return handle_ != nullptr; }
  SqlDialect dialect() const override { return SqlDialect::kSqlite; }

  // The handle, taken back from a connection that was made only to set it up.
  std::unique_ptr<DatabaseHandle> Release() { return std::move(handle_); }

  void Close() override {
    if (!handle_ || pool_ == nullptr) {
      handle_.reset();
      return;
    }
    // A handle left inside a transaction is not fit for the next page.
    if (sqlite3_get_autocommit(handle_->database.get()) != 0) {
      struct stat log {};
      handle_->log_inode = ::stat((handle_->path + "-wal").c_str(), &log) == 0 ? log.st_ino : 0;
      pool_->Give(std::move(handle_));
    }
    handle_.reset();
  }

 private:
  // Statements are prepared once per connection and reused.
  sqlite3_stmt* Prepared(std::u16string_view sql) {
    std::u16string key(sql);
    const auto found = handle_->statements.find(key);
    if (found != handle_->statements.end()) return found->second.get();
    const std::string utf8 = Utf16ToUtf8(sql);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(database(), utf8.c_str(), static_cast<int>(utf8.size()), &raw,
                           nullptr) != SQLITE_OK) {
      throw MakeError(kProviderError, kWhere,
                      "'" + utf8 + "' cannot be prepared: " + sqlite3_errmsg(database()));
    }
    Statement statement(raw);
    return handle_->statements.emplace(std::move(key), std::move(statement)).first->second.get();
  }

  void Bind(sqlite3_stmt* statement, int index, const ScriptValue& value) {
    int result = SQLITE_OK;
    switch (value.kind()) {
      case ValueKind::kEmpty:
      case ValueKind::kNull:
        result = sqlite3_bind_null(statement, index);
        break;
      case ValueKind::kInt16:
      case ValueKind::kInt32:
      case ValueKind::kBool:
        result = sqlite3_bind_int(statement, index, value.ToInt32());
        break;
      case ValueKind::kDouble:
        result = sqlite3_bind_double(statement, index, value.real());
        break;
      case ValueKind::kDate: {
        const std::string text = IsoDateText(value.date());
        result = sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
        break;
      }
      case ValueKind::kText: {
        const std::u16string& text = value.text();
        result =
            sqlite3_bind_text16(statement, index, text.data(),
                                static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        break;
      }
      case ValueKind::kObject:
      case ValueKind::kArray:
        throw MakeError(kTypeMismatch, kWhere, "an object or array cannot be a statement value");
    }
    if (result != SQLITE_OK) throw MakeError(kProviderError, kWhere, sqlite3_errmsg(database()));
  }

  static ScriptValue Column(sqlite3_stmt* statement, int c) {
    switch (sqlite3_column_type(statement, c)) {
      case SQLITE_NULL:
        return ScriptValue::Null();
      case SQLITE_INTEGER: {
        const sqlite3_int64 value = sqlite3_column_int64(statement, c);
        if (value >= INT32_MIN && value <= INT32_MAX)
          return ScriptValue(static_cast<int32_t>(value));
        return ScriptValue(static_cast<double>(value));
      }
      case SQLITE_FLOAT:
        return ScriptValue(sqlite3_column_double(statement, c));
      default: {
        const auto* data = static_cast<const char16_t*>(sqlite3_column_text16(statement, c));
        const int bytes = sqlite3_column_bytes16(statement, c);
        std::u16string text(data, static_cast<size_t>(bytes) / sizeof(char16_t));
        // Dates are stored as text; a column declared DATETIME gives them back as dates.
        if (DeclaredAsDate(sqlite3_column_decltype(statement, c))) {
          try {
            return ScriptValue(ScriptValue(text).ToDate());
          } catch (const ScriptError&) {
            // Not a date after all: the text as it is.
          }
        }
        return ScriptValue(std::move(text));
      }
    }
  }

  sqlite3* database() const { return handle_->database.get(); }

  std::unique_ptr<DatabaseHandle> handle_;
  std::shared_ptr<HandlePool> pool_;
};

class SqliteConnector : public SqlConnector {
 public:
  explicit SqliteConnector(SqliteSettings settings) : settings_(std::move(settings)) {}

  std::unique_ptr<SqlConnection> Open(std::u16string_view connection_string,
                                      int timeout_seconds) override {
    const std::u16string name = ConnectionString(connection_string).database();
    if (!IsPlainName(name)) {
      throw MakeError(kProviderError, kWhere,
                      "the database name '" + Utf16ToUtf8(name) +
                          "' is not a plain file name in the data folder");
    }
    // The data folder is made on the first connection of a new site.
    std::error_code folder_error;
    std::filesystem::create_directories(settings_.data_folder, folder_error);
    std::string path = settings_.data_folder + "/" + Utf16ToUtf8(name);
    if (name.find(u'.') == std::u16string::npos) path += ".db";
    struct stat file {};
    const bool exists = ::stat(path.c_str(), &file) == 0;
    std::unique_ptr<DatabaseHandle> handle = pool_->Take(path);
    // A pooled handle serves only while its file is still the one at the path (a file
    // replaced or removed since is opened anew).
    if (handle != nullptr &&
        (!exists || file.st_ino != handle->inode || file.st_dev != handle->device)) {
      // The log beside the path is still the old file's: left there, it would be replayed
      // onto the file that now stands at the path. It goes with the old handle.
      struct stat log {};
      const bool old_log = handle->log_inode != 0 && ::stat((path + "-wal").c_str(), &log) == 0 &&
                           log.st_ino == handle->log_inode && log.st_dev == handle->device;
      handle.reset();
      if (old_log) {
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
      }
    }
    if (handle == nullptr) handle = OpenHandle(path, timeout_seconds);
    return std::make_unique<SqliteConnection>(std::move(handle), pool_);
  }

  SqlDialect dialect() const override { return SqlDialect::kSqlite; }

 private:
  std::unique_ptr<DatabaseHandle> OpenHandle(const std::string& path, int timeout_seconds) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto handle = std::make_unique<DatabaseHandle>();
    handle->path = path;
    handle->database.reset(raw);
    if (opened != SQLITE_OK) {
      throw MakeError(kProviderError, kWhere,
                      "cannot open " + path + ": " +
                          (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
    }
    sqlite3_busy_timeout(raw, timeout_seconds * 1000);
    // WAL lets readers go on while a page writes; in WAL mode NORMAL synchronisation
    // cannot corrupt the file, and spares an fsync on every counter update.
    SqliteConnection setup(std::move(handle), nullptr);
    try {
      setup.Execute(u"PRAGMA journal_mode=WAL", {});
      setup.Execute(u"PRAGMA synchronous=NORMAL", {});
      for (const std::u16string& statement : settings_.schema) setup.Execute(statement, {});
    } catch (const ScriptError& error) {
      throw MakeError(kProviderError, kWhere,
                      "cannot prepare " + path + ": " + error.description());
    }
    handle = setup.Release();
    struct stat file {};
    if (::stat(path.c_str(), &file) == 0) {
      handle->inode = file.st_ino;
      handle->device = file.st_dev;
    }
    return handle;
  }

  SqliteSettings settings_;
  std::shared_ptr<HandlePool> pool_ = std::make_shared<HandlePool>();
};

}  // namespace

std::shared_ptr<SqlConnector> MakeSqliteConnector(SqliteSettings settings) {
  return std::make_shared<SqliteConnector>(std::move(settings));
}

}  // namespace vantiquery
