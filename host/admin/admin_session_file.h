// AdminSessionFile: what every host of a site knows of its admin sessions beyond their
// cookies, in one small file of the site's data folder that the hosts share.
//
// Two facts end a session before it expires:
//   - the epoch: every session cookie is signed over the epoch current when it was made
//     (admin_auth.h). A new epoch ends every session at once; `vantiquery admin-password`
//     writes one, and so does a logout that finds the list below full.
//   - the ended sessions: a logout adds its session's id, with the session's expiry, and
//     the id stays until then; every copy of that cookie is refused on every host.
//
// The file ("admin-sessions" in the data folder), owner-only:
//
//   vantiquery admin sessions 1
//   epoch 5f0c...                       (32 hexadecimal digits)
//   ended 9a41... 1800003600            (a session id, and its expiry in seconds since 1970)
//
// It is replaced whole (AtomicFile), so a reader sees the old or the new file. A writer
// holds a writer lock of the process and an flock on "admin-sessions.lock" beside it while
// it reads, changes and replaces the file, so that two logouts on two hosts never lose
// one another. A reader takes no lock: each Read opens the file and compares its identity
// (device, inode, size, times) with the one it read last, and reads it again only when it
// changed; a check costs an open and an fstat. Opening, rather than a stat, makes an NFS
// client look at the server again (close-to-open), so another host's logout counts at
// the next check.
//
// Thread-safety: safe to call from any thread.

#ifndef VANTIQUERY_HOST_ADMIN_ADMIN_SESSION_FILE_H_
#define VANTIQUERY_HOST_ADMIN_ADMIN_SESSION_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "src/frame/mutex.h"
#include "src/frame/result.h"

namespace vantiquery {

struct AdminSessionState {
  std::string epoch;                     // "" while no file was written yet
  std::map<std::string, int64_t> ended;  // session id -> its expiry, seconds since 1970
};

// The most ended sessions the file lists; one more starts a new epoch instead, which ends
// every session (an ended one is never forgotten before it expires).
inline constexpr size_t kMaxEndedAdminSessions = 1000;

// The file in the data folder `data_folder`.
std::string AdminSessionFilePath(const std::string& data_folder);

class AdminSessionFile {
 public:
  // The file at `path`; nothing is read or made yet.
  explicit AdminSessionFile(std::string path);

  AdminSessionFile(const AdminSessionFile&) = delete;  // one cache and lock per file
  AdminSessionFile& operator=(const AdminSessionFile&) = delete;

  // Makes the file with a new epoch when there is none; when several hosts make it at
  // once, the first file stays. Fails, naming the file, when it cannot be made.
  Result<void> MakeIfMissing();

  // The current state. A missing file is the state of a site no session ended on yet
  // (epoch "", nothing ended). Fails, naming the file, when it cannot be read or does not
  // hold such a state.
  Result<std::shared_ptr<const AdminSessionState>> Read() const EXCLUDES(mutex_);

  // Records the session `id` (expiring at `expiry`) as ended; the ended sessions expired
  // at `now` leave the list. When the list would hold more than kMaxEndedAdminSessions, a
  // new epoch ends every session instead. Fails, naming the file, when the file or its
  // lock cannot be read or written; the session is then not ended.
  Result<void> End(std::string_view id, int64_t expiry, int64_t now) EXCLUDES(mutex_, write_mutex_);

  // A new epoch: every session made before it ends. Fails as End does.
  Result<void> EndAll() EXCLUDES(mutex_, write_mutex_);

  const std::string& path() const { return path_; }

 private:
  // Which version of the file was read: a replaced file has another inode, and a changed
  // one other times or another size.
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity& other) const;
  };

  // The state of the file on the disk, through the cache.
  Result<std::shared_ptr<const AdminSessionState>> ReadLocked() const REQUIRES(mutex_);
  // Applies `change` to the state on the disk and replaces the file with the result,
  // holding the process's writer lock and the hosts' one throughout.
  Result<void> Change(const std::function<void(AdminSessionState& state)>& change)
      EXCLUDES(mutex_, write_mutex_);

  const std::string path_;
  // One writer of this process at a time: on NFS an flock is a lock of the process, and
  // does not keep its threads apart. Readers never wait for it.
  Mutex write_mutex_;
  mutable Mutex mutex_;  // the state last read
  mutable Identity read_identity_ GUARDED_BY(mutex_);
  mutable std::shared_ptr<const AdminSessionState> read_state_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ADMIN_ADMIN_SESSION_FILE_H_
