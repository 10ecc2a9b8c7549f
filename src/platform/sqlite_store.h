// The embedded keyword store: SQLite files in the site's data folder.
//
// The connection string's Database names the file inside the data folder (a plain name;
// ".db" is added when it has no extension); a name that would leave the folder is
// refused. The data folder and the file are created with the keyword table when missing and runs in
// WAL mode, so that readers do not wait for a writer. Server, User ID and Password are not used.
//
// SQLite takes one writer at a time, and a commit costs far more than the small update
// it commits: the statements named in SqliteSettings::grouped_writes (the keyword
// table's writes) share commits when many connections of the process run them at once.
//
// Thread-safety: the connector may be shared; a connection serves one thread at a time.

#ifndef VANTIQUERY_SRC_PLATFORM_SQLITE_STORE_H_
#define VANTIQUERY_SRC_PLATFORM_SQLITE_STORE_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/sql_services.h"

namespace vantiquery {

struct SqliteSettings {
  std::string data_folder;
  // Statements run on every new connection to create what is missing (the keyword
  // table and its index); each must be harmless when its object exists.
  std::vector<std::u16string> schema;
  // Write statements whose runs from many connections at once are applied together:
  // the runs queued when one begins are applied in one transaction, in the order they
  // came, and each caller returns once that transaction is committed. Each statement's
  // meaning and outcome are its own: its rows, or its own failure (a failing statement
  // fails its caller alone), as when it runs by itself; a run inside the caller's own
  // transaction, or with no other run queued beside it, runs by itself. Only statements
  // whose meaning does not depend on the connection (no temporary tables) belong here.
  std::vector<std::u16string> grouped_writes;
};

std::shared_ptr<SqlConnector> MakeSqliteConnector(SqliteSettings settings);

// While one lives, the store's statements on this thread wait at most `limit` for a lock
// another connection or process holds (then fail as busy), and its writes run by
// themselves rather than wait for a group's commit: for a thread that must not wait,
// which can hand its work to one that may.
class ScopedStoreWaitLimit {
 public:
  explicit ScopedStoreWaitLimit(std::chrono::milliseconds limit);
  ~ScopedStoreWaitLimit();
  ScopedStoreWaitLimit(const ScopedStoreWaitLimit&) = delete;  // one scope, one thread
  ScopedStoreWaitLimit& operator=(const ScopedStoreWaitLimit&) = delete;

 private:
  std::optional<std::chrono::milliseconds> previous_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_SQLITE_STORE_H_
