/*
 * Keeps the epoch and the ended sessions in a small text file, which Parse reads strictly and
 * Format writes. Readers go through a cache that holds as long as the file's identity stays the
 * same. End and EndAll both write through Change, which locks, reads, changes a copy, replaces the
 * file and drops the cache. MakeIfMissing takes no lock, since it only ever creates the file and
 * never replaces one.
 */
#include "host/admin/admin_session_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "host/admin/site_keys.h"
#include "src/frame/text.h"
#include "src/platform/atomic_file.h"
#include "src/platform/unique_fd.h"

namespace vantiquery {
namespace {

// The most seconds a time in the file may hold: 18 digits.
constexpr uint64_t kMostSeconds = 999'999'999'999'999'999;

constexpr std::string_view kFirstLine = "vantiquery admin sessions 1";
// The file lists at most kMaxEndedAdminSessions lines of about 60 bytes; anything much
// larger is not one of ours.
constexpr size_t kMaxFileBytes = size_t{256} * 1024;
constexpr size_t kIdDigits = 32;

std::string Reason(int error) { return std::strerror(error); }

// Capital letters are refused, so an id has one spelling and a lookup in `ended` cannot miss it
// over letter case.
bool IsHex(std::string_view text, size_t digits) {
  if (text.size() != digits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The limit of 18 digits lies below the largest int64_t, about 9.2e18, so the cast cannot
// overflow.
std::optional<int64_t> Seconds(std::string_view text) {
  const std::optional<uint64_t> seconds = ParseDecimal(text, kMostSeconds);
  if (!seconds) return std::nullopt;
  return static_cast<int64_t>(*seconds);
}

Result<AdminSessionState> Parse(std::string_view bytes, const std::string& path) {
  AdminSessionState state;
  size_t line_number = 0;
  bool has_epoch = false;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    // A last line without a line end is still parsed; an empty line in between matches no form
    // below and fails the whole file.
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    ++line_number;
    const auto wrong = [&](std::string_view what) {
      return Failure(path + ":" + std::to_string(line_number) + ": " + std::string(what) +
                     "; remove the file to end every admin session");
    };
    if (line_number == 1) {
      if (line != kFirstLine) return wrong("not a file of admin sessions");
      continue;
    }
    if (line.starts_with("epoch ")) {
      if (has_epoch || !IsHex(line.substr(6), kIdDigits)) return wrong("not an epoch");
      state.epoch = std::string(line.substr(6));
      has_epoch = true;
      continue;
    }
    if (line.starts_with("ended ")) {
      const std::string_view rest = line.substr(6);
      const size_t space = rest.find(' ');
      // In "ended <32 digits> 1800003600" the space is at index 32 of `rest` and the expiry starts
      // at 33. Without a space `expiry` stays empty, and the check below fails before it looks at
      // the id.
      const std::optional<int64_t> expiry =
          space == std::string_view::npos ? std::nullopt : Seconds(rest.substr(space + 1));
      if (!expiry || !IsHex(rest.substr(0, space), kIdDigits)) return wrong("not an ended session");
      state.ended[std::string(rest.substr(0, space))] = *expiry;
      continue;
    }
    return wrong("not a line of admin sessions");
  }
  if (line_number == 0) return Failure(path + " is empty; remove it to end every admin session");
  if (!has_epoch) return Failure(path + " names no epoch; remove it to end every admin session");
  return state;
}

std::string Format(const AdminSessionState& state) {
  std::string bytes = std::string(kFirstLine) + "\nepoch " + state.epoch + "\n";
  for (const auto& [id, expiry] : state.ended) {
    bytes += "ended " + id + " " + std::to_string(expiry) + "\n";
  }
  return bytes;
}

// Two digits stand for a byte, so 16 random bytes give the 32 digits that Parse demands of an
// epoch.
Result<std::string> NewEpoch() {
  if (Result<void> started = StartSodium(); !started) return Failure(started.error());
  return RandomHex(kIdDigits / 2);
}

}  // namespace

std::string AdminSessionFilePath(const std::string& data_folder) {
  return data_folder + "/admin-sessions";
}

// The change time is compared as well as the modification time, since a program can set the latter
// back. Two missing files are equal, so the empty state is cached too.
bool AdminSessionFile::Identity::operator==(const Identity& other) const {
  return exists == other.exists && device == other.device && inode == other.inode &&
         size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

AdminSessionFile::AdminSessionFile(std::string path) : path_(std::move(path)) {}

Result<std::shared_ptr<const AdminSessionState>> AdminSessionFile::Read() const {
  MutexLock lock(mutex_);
  return ReadLocked();
}

Result<std::shared_ptr<const AdminSessionState>> AdminSessionFile::ReadLocked() const {
  const UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  Identity identity;
  if (file.get() < 0) {
    if (errno != ENOENT) return Failure("cannot read " + path_ + ": " + Reason(errno));
  } else {
    struct stat info {};
    // The open descriptor is asked, not the path: if a writer renames a new file into place
    // meanwhile, the identity and the bytes still belong to the same file.
    if (::fstat(file.get(), &info) != 0) {
      return Failure("cannot read " + path_ + ": " + Reason(errno));
    }
    identity = Identity{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }
  if (read_state_ != nullptr && identity == read_identity_) return read_state_;

  AdminSessionState state;
  if (identity.exists) {
    if (static_cast<size_t>(identity.size) > kMaxFileBytes) {
      return Failure(path_ + " holds more than " + std::to_string(kMaxFileBytes) +
                     " bytes; remove it to end every admin session");
    }
    std::string bytes(static_cast<size_t>(identity.size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t read = ::read(file.get(), bytes.data() + got, bytes.size() - got);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) return Failure("cannot read " + path_ + ": " + Reason(errno));
      // The file may have become shorter since fstat; what was read is then parsed as it is.
      if (read == 0) break;
      got += static_cast<size_t>(read);
    }
    bytes.resize(got);
    Result<AdminSessionState> parsed = Parse(bytes, path_);
    if (!parsed) return Failure(parsed.error());
    state = std::move(*parsed);
  }
  // The cache changes only after a successful parse. After a failure it keeps the earlier pair, so
  // a changed file is tried again at the next Read. Callers that hold the old state keep it
  // unchanged, as each version is a separate const object.
  read_identity_ = identity;
  read_state_ = std::make_shared<const AdminSessionState>(std::move(state));
  return read_state_;
}

Result<void> AdminSessionFile::Change(const std::function<void(AdminSessionState& state)>& change) {
  // The locks are taken in a fixed order: write_mutex_, the flock, then mutex_, which is held only
  // for the read and for dropping the cache, so readers do not wait while a writer waits for
  // another host.
  MutexLock writing(write_mutex_);
  const std::string lock_path = path_ + ".lock";
  // The lock has a file of its own because the state file is replaced by each write: a lock on the
  // old inode would not stop a writer that opened the new one.
  const UniqueFd lock_file(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock_file.get() < 0) return Failure("cannot open " + lock_path + ": " + Reason(errno));
  while (::flock(lock_file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return Failure("cannot lock " + lock_path + ": " + Reason(errno));
  }
  const Result<std::shared_ptr<const AdminSessionState>> current = Read();
  // A copy is changed, because the cached state is shared with readers.
  AdminSessionState state = current ? **current : AdminSessionState();
  // A file that cannot be read or holds no state of ours gives way to a new epoch: every
  // session ends, which is the safe way for it to fail.
  if (state.epoch.empty()) {
    Result<std::string> epoch = NewEpoch();
    if (!epoch) return Failure(epoch.error() + ": " + path_ + " cannot be written");
    state.epoch = std::move(*epoch);
    state.ended.clear();
  }
  change(state);
  // Checked after the change, so entries that End has just dropped as expired do not count: 1000
  // entries stay listed, and the 1001st causes the new epoch.
  if (state.ended.size() > kMaxEndedAdminSessions) {
    Result<std::string> epoch = NewEpoch();
    if (!epoch) return Failure(epoch.error() + ": " + path_ + " cannot be written");
    state.epoch = std::move(*epoch);
    state.ended.clear();
  }
  if (Result<void> written = ReplaceFileContents(path_, Format(state), 0600); !written) {
    return Failure(written.error());
  }
  MutexLock lock(mutex_);
  read_state_ = nullptr;  // read again, with the new file's identity
  return {};
}

Result<void> AdminSessionFile::MakeIfMissing() {
  // The epoch is drawn even when the file exists, and is then discarded: `made` is checked for
  // failure only, as finding a file already there is a success too.
  Result<std::string> epoch = NewEpoch();
  if (!epoch) return Failure(epoch.error() + ": " + path_ + " cannot be made");
  AdminSessionState state;
  state.epoch = std::move(*epoch);
  const Result<bool> made = CreateFileIfAbsent(path_, Format(state), 0600);
  if (!made) return Failure(made.error());
  return {};
}

Result<void> AdminSessionFile::End(std::string_view id, int64_t expiry, int64_t now) {
  return Change([&](AdminSessionState& state) {
    // At `now` 2800 an entry expiring at 2800 goes and one at 2801 stays. An id that goes is no
    // longer needed, since Find refuses its cookie by the expiry.
    std::erase_if(state.ended, [now](const auto& entry) { return entry.second <= now; });
    if (expiry > now) state.ended[std::string(id)] = expiry;
  });
}

Result<void> AdminSessionFile::EndAll() {
  // Drawn before Change because the callback returns nothing and could not report a failure. It
  // also replaces any epoch that Change itself made for a missing or unreadable file.
  Result<std::string> epoch = NewEpoch();
  if (!epoch) return Failure(epoch.error() + ": " + path_ + " cannot be written");
  return Change([&](AdminSessionState& state) {
    state.epoch = *epoch;
    state.ended.clear();
  });
}

}  // namespace vantiquery
