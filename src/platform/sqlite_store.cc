#include "src/platform/sqlite_store.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <tuple>

#include "src/frame/mutex.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/frame/thread_annotations.h"

namespace vantiquery {
namespace {

constexpr std::string_view kWhere = "SQLite";

// The wait limit of the thread's ScopedStoreWaitLimit, when one lives.
thread_local std::optional<std::chrono::milliseconds> store_wait_limit;

// Puts the file in WAL mode. Of two connections turning a new file to WAL at once, SQLite
// may answer one SQLITE_BUSY at once rather than call its busy handler (waiting could
// deadlock there), so a busy answer is tried again until the connection's time-out.
int UseWriteAheadLog(sqlite3* database, int timeout_seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(timeout_seconds, 1));
  for (;;) {
    const int result = sqlite3_exec(database, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if ((result & 0xff) != SQLITE_BUSY && (result & 0xff) != SQLITE_LOCKED) return result;
    if (std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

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

class WriteGroup;

// An open database file with the statements prepared on it. Handles outlive the
// connections that use them: a closed connection gives its handle back to the pool, so
// that a page's request does not pay for opening the file and preparing the statements.
struct DatabaseHandle {
  std::string path;
  ino_t inode = 0;
  dev_t device = 0;
  ino_t log_inode = 0;  // the write-ahead log beside the file when the handle went idle
  std::unique_ptr<sqlite3, DatabaseClose> database;
  // Keyed by the statement's text; found by a view of it without a copy.
  std::map<std::u16string, Statement, std::less<>> statements;
  // The writes of every handle on this file that are applied together; none on a handle
  // made only to set a file up.
  std::shared_ptr<WriteGroup> group;
  // The handle met a state it does not recover from by itself (opened read-only, an I/O
  // error, a damaged file): it serves its page and is then closed, not kept for the next.
  bool unfit = false;
  int busy_timeout_ms = 0;  // how long its statements wait for a lock, unless limited
};

// Whether a failure with `code` leaves a handle unfit for reuse: SQLite keeps a handle
// that fell back to read-only so, and one that met I/O errors or a damaged file may hold
// a stale view; a fresh handle sees the file as it is now.
// The kind of an error SQLite answered `code` to: a lock held by another writer is
// "busy", which a caller may try again soon; anything else is `otherwise`.
ErrorKind KindOf(int code, ErrorKind otherwise = ErrorKind::kGeneral) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? ErrorKind::kStoreBusy : otherwise;
}

bool LeavesHandleUnfit(int code) {
  switch (code & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

// Statements are prepared once per handle and reused.
sqlite3_stmt* Prepared(DatabaseHandle& handle, std::u16string_view sql) {
  const auto found = handle.statements.find(sql);
  if (found != handle.statements.end()) return found->second.get();
  const std::string utf8 = Utf16ToUtf8(sql);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(handle.database.get(), utf8.c_str(), static_cast<int>(utf8.size()), &raw,
                         nullptr) != SQLITE_OK) {
    const int code = sqlite3_errcode(handle.database.get());
    if (LeavesHandleUnfit(code)) handle.unfit = true;
    throw MakeError(kProviderError, KindOf(code), kWhere,
                    "'" + utf8 + "' cannot be prepared: " + sqlite3_errmsg(handle.database.get()));
  }
  Statement statement(raw);
  return handle.statements.emplace(std::u16string(sql), std::move(statement)).first->second.get();
}

void Bind(sqlite3* database, sqlite3_stmt* statement, int index, const ScriptValue& value) {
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
  if (result != SQLITE_OK) throw MakeError(kProviderError, kWhere, sqlite3_errmsg(database));
}

ScriptValue Column(sqlite3_stmt* statement, int c) {
  switch (sqlite3_column_type(statement, c)) {
    case SQLITE_NULL:
      return ScriptValue::Null();
    case SQLITE_INTEGER: {
      const sqlite3_int64 value = sqlite3_column_int64(statement, c);
      if (value >= INT32_MIN && value <= INT32_MAX) return ScriptValue(static_cast<int32_t>(value));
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

// Runs one statement on `handle`: its rows, or a ScriptError naming the engine's message.
SqlRows Run(DatabaseHandle& handle, std::u16string_view sql, std::span<const ScriptValue> params) {
  sqlite3* database = handle.database.get();
  sqlite3_stmt* statement = Prepared(handle, sql);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  for (size_t i = 0; i < params.size(); ++i) {
    Bind(database, statement, static_cast<int>(i + 1), params[i]);
  }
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
      const int code = sqlite3_errcode(database);
      if (LeavesHandleUnfit(code)) handle.unfit = true;
      const std::string message = sqlite3_errmsg(database);
      sqlite3_reset(statement);
      throw MakeError(kProviderError, KindOf(code), kWhere,
                      "'" + Utf16ToUtf8(sql) + "' failed: " + message);
    }
    std::vector<ScriptValue> row;
    for (int c = 0; c < count; ++c) row.push_back(Column(statement, c));
    rows.rows.push_back(std::move(row));
  }
  sqlite3_reset(statement);
  return rows;
}

bool InTransaction(const DatabaseHandle& handle) {
  return sqlite3_get_autocommit(handle.database.get()) == 0;
}

// WriteGroup: the grouped writes of every connection on one database file.
//
// SQLite takes one writer at a time: a connection that finds the write lock taken waits
// in SQLite's busy handler, asleep for a millisecond and more, and every commit takes the
// locks and writes its pages anew. Here a caller queues its write; the first in the
// queue leads: it takes every write queued at that moment and applies them on its own
// handle in one transaction, in the order they came, then wakes their callers; the next
// write queued meanwhile leads the next group. So the process's connections never wait
// for each other on SQLite's lock, the writes of many requests share one commit, and
// each caller returns only once its write is committed.
//
// A group of one runs its statement alone, as an ungrouped write runs. When a statement
// of a larger group fails, or the group's transaction cannot begin or commit, the
// transaction is rolled back and every write of the group is run alone, in order: each
// caller gets exactly its own statement's outcome, and nothing is applied twice.
class WriteGroup {
 public:
  explicit WriteGroup(std::shared_ptr<const std::set<std::u16string, std::less<>>> statements)
      : statements_(std::move(statements)) {}

  WriteGroup(const WriteGroup&) = delete;  // callers wait on it
  WriteGroup& operator=(const WriteGroup&) = delete;

  // Whether `sql` is one of the statements whose writes are grouped.
  bool Groups(std::u16string_view sql) const { return statements_->contains(sql); }

  // Applies the write with the others queued beside it; returns its rows, or throws its
  // error. REQUIRES: `handle` is on this group's file, outside a transaction, and used
  // by this thread only.
  SqlRows Apply(DatabaseHandle& handle, std::u16string_view sql,
                std::span<const ScriptValue> params) EXCLUDES(mutex_) {
    Write write(sql, params, mutex_);
    const std::vector<Write*> group = Queue(write);
    if (!group.empty()) {
      const GroupEnd end(*this, group, &write);
      RunGroup(handle, group);
    }
    if (write.error) throw *write.error;
    return std::move(write.rows);
  }

 private:
  // The writes one transaction takes at most.
  static constexpr size_t kMaxWrites = 256;

  struct Write {
    Write(std::u16string_view statement, std::span<const ScriptValue> values, Mutex& group_mutex)
        : sql(statement), params(values), wake(group_mutex) {}

    std::u16string_view sql;
    std::span<const ScriptValue> params;
    SqlRows rows;
    std::optional<ScriptError> error;
    // Guarded by the group's mutex_, which a member of Write cannot name to the analysis:
    // these two are read and written only in Queue and GroupEnd, both holding it.
    bool done = false;
    bool abandoned = false;  // the leader left by an exception
    CondVar wake;            // bound to the group's mutex_
  };

  // Queues `write` and waits until another leader has applied it (returns no writes) or
  // it leads (returns the writes of its group, itself first). Throws when the leader of
  // its group left without applying it.
  std::vector<Write*> Queue(Write& write) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    queue_.push_back(&write);
    while (!write.done && queue_.front() != &write) write.wake.Wait();
    if (write.abandoned) {
      throw MakeError(kInternalError, kWhere,
                      "the write '" + Utf16ToUtf8(write.sql) + "' was left unapplied by its group");
    }
    if (write.done) return {};
    const size_t count = std::min(queue_.size(), kMaxWrites);
    return std::vector<Write*>(queue_.begin(), queue_.begin() + static_cast<long>(count));
  }

  // Ends a group however its leader leaves it: its writes leave the queue and their
  // callers wake (failing, when the leader left by an exception, rather than waiting for
  // ever), and the next write queued is told to lead.
  class GroupEnd {
   public:
    GroupEnd(WriteGroup& owner, const std::vector<Write*>& group, const Write* leader)
        : owner_(owner), group_(group), leader_(leader) {}
    GroupEnd(const GroupEnd&) = delete;  // ends one group once
    GroupEnd& operator=(const GroupEnd&) = delete;
    ~GroupEnd() {
      const bool abandoned = std::uncaught_exceptions() > exceptions_;
      MutexLock lock(owner_.mutex_);
      for (Write* done : group_) {
        owner_.queue_.pop_front();
        done->done = true;
        done->abandoned = abandoned;
        // Notified under the lock: a caller cannot leave (and take its condition variable
        // with it) before the lock is released.
        if (done != leader_) done->wake.Signal();
      }
      if (!owner_.queue_.empty()) owner_.queue_.front()->wake.Signal();
    }

   private:
    WriteGroup& owner_;
    const std::vector<Write*>& group_;
    const Write* const leader_;
    const int exceptions_ = std::uncaught_exceptions();
  };

  static void RunAlone(DatabaseHandle& handle, Write& write) {
    try {
      write.rows = Run(handle, write.sql, write.params);
    } catch (const ScriptError& error) {
      write.error = error;
    }
  }

  static void RunGroup(DatabaseHandle& handle, const std::vector<Write*>& group) {
    if (group.size() == 1) return RunAlone(handle, *group.front());
    try {
      Run(handle, u"BEGIN IMMEDIATE", {});
      for (Write* write : group) write->rows = Run(handle, write->sql, write->params);
      Run(handle, u"COMMIT", {});
      return;
    } catch (const ScriptError&) {
      // Each write is run alone below, and answers for itself.
    }
    if (InTransaction(handle)) {
      try {
        Run(handle, u"ROLLBACK", {});
      } catch (const ScriptError& error) {
        // Run alone now, the writes would join the open transaction: each fails instead.
        for (Write* write : group) write->error = error;
        return;
      }
    }
    for (Write* write : group) {
      write->rows = SqlRows();
      RunAlone(handle, *write);
    }
  }

  const std::shared_ptr<const std::set<std::u16string, std::less<>>> statements_;
  Mutex mutex_;
  std::deque<Write*> queue_ GUARDED_BY(mutex_);  // the front one leads
};

class HandlePool {
 public:
  // An idle handle on `path`, or nothing. The one given back last comes first: its page
  // cache is the likeliest to be current.
  std::unique_ptr<DatabaseHandle> Take(const std::string& path) {
    MutexLock lock(mutex_);
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if ((*it)->path == path) {
        std::unique_ptr<DatabaseHandle> handle = std::move(*it);
        idle_.erase(std::next(it).base());
        return handle;
      }
    }
    return nullptr;
  }

  // Keeps a handle for reuse; beyond the limit it is closed.
  void Give(std::unique_ptr<DatabaseHandle> handle) {
    MutexLock lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(handle));
  }

 private:
  static constexpr size_t kMaxIdle = 16;
  Mutex mutex_;
  std::vector<std::unique_ptr<DatabaseHandle>> idle_ GUARDED_BY(mutex_);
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
    if (store_wait_limit) {
      // A thread that must not wait: a short busy wait, and no waiting for a group.
      sqlite3* database = handle_->database.get();
      sqlite3_busy_timeout(database, static_cast<int>(store_wait_limit->count()));
      struct Restore {
        sqlite3* database;
        int timeout_ms;
        ~Restore() { sqlite3_busy_timeout(database, timeout_ms); }
      } restore{database, handle_->busy_timeout_ms};
      return Run(*handle_, sql, params);
    }
    // A write inside the caller's own transaction stays in it.
    if (handle_->group != nullptr && handle_->group->Groups(sql) && !InTransaction(*handle_)) {
      return handle_->group->Apply(*handle_, sql, params);
    }
    return Run(*handle_, sql, params);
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
    // A handle left inside a transaction is not fit for the next page, nor one that is
    // read-only or met a failure it does not recover from.
    if (!InTransaction(*handle_) && !handle_->unfit &&
        sqlite3_db_readonly(handle_->database.get(), "main") != 1) {
      // The log stays the same file while a handle is open on the database (SQLite
      // removes it only with the last connection): it is looked at once.
      if (handle_->log_inode == 0) {
        struct stat log {};
        handle_->log_inode = ::stat((handle_->path + "-wal").c_str(), &log) == 0 ? log.st_ino : 0;
      }
      pool_->Give(std::move(handle_));
    }
    handle_.reset();
  }

 private:
  std::unique_ptr<DatabaseHandle> handle_;
  std::shared_ptr<HandlePool> pool_;
};

class SqliteConnector : public SqlConnector {
 public:
  explicit SqliteConnector(SqliteSettings settings)
      : settings_(std::move(settings)),
        grouped_writes_(std::make_shared<const std::set<std::u16string, std::less<>>>(
            settings_.grouped_writes.begin(), settings_.grouped_writes.end())) {}

  std::unique_ptr<SqlConnection> Open(std::u16string_view connection_string,
                                      int timeout_seconds) override {
    const std::u16string name = ConnectionString(connection_string).database();
    if (!IsPlainName(name)) {
      throw MakeError(kProviderError, kWhere,
                      "the database name '" + Utf16ToUtf8(name) +
                          "' is not a plain file name in the data folder");
    }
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
    // The data folder is made on the first connection of a new site.
    std::error_code folder_error;
    std::filesystem::create_directories(settings_.data_folder, folder_error);
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto handle = std::make_unique<DatabaseHandle>();
    handle->path = path;
    handle->database.reset(raw);
    if (opened != SQLITE_OK) {
      throw MakeError(kProviderError, KindOf(opened, ErrorKind::kStoreUnavailable), kWhere,
                      "cannot open " + path + ": " +
                          (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
    }
    sqlite3_busy_timeout(raw, timeout_seconds * 1000);
    handle->busy_timeout_ms = timeout_seconds * 1000;
    // WAL lets readers go on while a page writes; in WAL mode NORMAL synchronisation
    // cannot corrupt the file, and spares an fsync on every counter update.
    if (const int mode = UseWriteAheadLog(raw, timeout_seconds); mode != SQLITE_OK) {
      throw MakeError(
          kProviderError, KindOf(mode, ErrorKind::kStoreUnavailable), kWhere,
          "cannot prepare " + path + ": 'PRAGMA journal_mode=WAL' failed: " + sqlite3_errmsg(raw));
    }
    SqliteConnection setup(std::move(handle), nullptr);
    try {
      setup.Execute(u"PRAGMA synchronous=NORMAL", {});
      for (const std::u16string& statement : settings_.schema) setup.Execute(statement, {});
    } catch (const ScriptError& error) {
      throw MakeError(
          kProviderError,
          error.kind() == ErrorKind::kStoreBusy ? error.kind() : ErrorKind::kStoreUnavailable,
          kWhere, "cannot prepare " + path + ": " + error.description());
    }
    handle = setup.Release();
    struct stat file {};
    if (::stat(path.c_str(), &file) == 0) {
      handle->inode = file.st_ino;
      handle->device = file.st_dev;
    }
    if (!grouped_writes_->empty()) handle->group = GroupOf(*handle);
    return handle;
  }

  // The write group of the file `handle` is open on: the one its other handles share.
  std::shared_ptr<WriteGroup> GroupOf(const DatabaseHandle& handle) {
    const GroupKey key{handle.path, handle.device, handle.inode};
    MutexLock lock(groups_mutex_);
    std::erase_if(groups_, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<WriteGroup> group = groups_[key].lock();
    if (group == nullptr) {
      group = std::make_shared<WriteGroup>(grouped_writes_);
      groups_[key] = group;
    }
    return group;
  }

  using GroupKey = std::tuple<std::string, dev_t, ino_t>;

  SqliteSettings settings_;
  const std::shared_ptr<const std::set<std::u16string, std::less<>>> grouped_writes_;
  std::shared_ptr<HandlePool> pool_ = std::make_shared<HandlePool>();
  Mutex groups_mutex_;
  // A file's group lives as long as a handle on the file does.
  std::map<GroupKey, std::weak_ptr<WriteGroup>> groups_ GUARDED_BY(groups_mutex_);
};

}  // namespace

ScopedStoreWaitLimit::ScopedStoreWaitLimit(std::chrono::milliseconds limit)
    : previous_(store_wait_limit) {
  store_wait_limit = limit;
}

ScopedStoreWaitLimit::~ScopedStoreWaitLimit() { store_wait_limit = previous_; }

std::shared_ptr<SqlConnector> MakeSqliteConnector(SqliteSettings settings) {
  return std::make_shared<SqliteConnector>(std::move(settings));
}

}  // namespace vantiquery
