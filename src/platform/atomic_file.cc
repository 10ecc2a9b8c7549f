#include "src/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace vantiquery {
namespace {

// Of a file's name, the bytes kept in the name of its temporary file, so that the twelve
// bytes added still fit the system's limit on a name.
constexpr size_t kTemporaryNameKept = 200;
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kSuffixLength = 6;

// Six letters or digits that make a temporary name unlikely to be taken; O_EXCL makes
// sure it is not.
std::string RandomSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The array holds 62 characters and a closing NUL, so sizeof gives 63 and the highest index
  // picked is 61, the "9".
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string suffix(kSuffixLength, ' ');
  for (char& c : suffix) c = kAlphabet[pick(generator)];
  return suffix;
}

// The folder part of a path ("." when there is none, "/" for a file in the root) and the
// file name after it.
std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  // "/srv/a.txt" gives "/srv" and "a.txt", "a.txt" gives "." and "a.txt", and "/a.txt" gives "/"
  // and "a.txt". A path ending in a slash gives an empty name, which Open refuses.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Makes a renamed or linked name durable: the folder's entry is written out.
int SyncFolder(const std::string& path) {
  const int folder = ::open(SplitFolder(path).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  const int error = ::fsync(folder) == 0 ? 0 : errno;
  ::close(folder);
  return error;
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { Discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_path_(std::move(other.temporary_path_)),
      fd_(std::exchange(other.fd_, -1)) {
  // A moved-from string has no guaranteed content. Clearing it keeps the destructor of the old
  // object from unlinking the file that now belongs to this one.
  other.temporary_path_.clear();
}

int AtomicFile::Open(mode_t mode) {
  const auto [folder, name] = SplitFolder(path_);
  if (name.empty()) return EISDIR;
  // For the root the folder is left out, giving "/.name." rather than "//.name.". The temporary
  // file must share the folder of the final one, because rename and link do not work across file
  // systems.
  const std::string prefix =
      (folder == "/" ? "" : folder) + "/." + name.substr(0, kTemporaryNameKept) + ".";
  while (true) {
    std::string temporary = prefix + RandomSuffix() + std::string(kTemporaryEnd);
    fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temporary_path_ = std::move(temporary);
      return 0;
    }
    // A taken name only means another try with a new suffix; other errors would recur and are
    // returned.
    if (errno != EEXIST) return errno;
  }
}

int AtomicFile::SetMode(mode_t mode) { return ::fchmod(fd_, mode) == 0 ? 0 : errno; }

int AtomicFile::Write(std::string_view bytes) {
  // write may accept fewer bytes than asked, so the part taken is cut off and the rest is offered
  // again; a call interrupted by a signal is repeated.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int AtomicFile::Commit(Naming naming, Sync sync) {
  int error = 0;
  // The data must be on the disk before the name points to it; otherwise a crash could leave the
  // final name on an incomplete file.
  if (sync == Sync::kYes && ::fsync(fd_) != 0) error = errno;
  // The descriptor is closed even after a failed fsync, and the first error is the one kept.
  if (::close(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
  if (error == 0) {
    if (naming == Naming::kReplace) {
      if (::rename(temporary_path_.c_str(), path_.c_str()) == 0) {
        // After the rename the temporary name no longer exists, so there is nothing left for
        // Discard to unlink.
        temporary_path_.clear();
      } else {
        error = errno;
      }
    } else if (::link(temporary_path_.c_str(), path_.c_str()) != 0) {
      error = errno;
    }
  }
  Discard();
  // An error here is returned although the file already has its final name.
  if (error == 0 && sync == Sync::kYes) error = SyncFolder(path_);
  return error;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_path_.empty()) {
    ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
  }
}

bool IsAtomicTemporaryName(std::string_view name) {
  // The shortest name is a dot, one character, a dot, six suffix characters and ".tmp", 13 bytes
  // in all, so the index arithmetic below cannot go under zero.
  if (name.size() < 1 + 1 + 1 + kSuffixLength + kTemporaryEnd.size() || name.front() != '.' ||
      !name.ends_with(kTemporaryEnd)) {
    return false;
  }
  const std::string_view suffix =
      name.substr(name.size() - kTemporaryEnd.size() - kSuffixLength, kSuffixLength);
  return name[name.size() - kTemporaryEnd.size() - kSuffixLength - 1] == '.' &&
         std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

Result<void> ReplaceFileContents(const std::string& path, std::string_view bytes,
                                 mode_t new_file_mode, AtomicFile::Sync sync) {
  struct stat existing {};
  const bool replacing = ::stat(path.c_str(), &existing) == 0;
  AtomicFile file(path);
  int error = file.Open(new_file_mode);
  if (error == 0) error = file.SetMode(replacing ? existing.st_mode & 07777 : new_file_mode);
  if (error == 0) error = file.Write(bytes);
  if (error == 0) error = file.Commit(AtomicFile::Naming::kReplace, sync);
  if (error != 0) return Failure("cannot write " + path + ": " + Reason(error));
  return {};
}

Result<bool> CreateFileIfAbsent(const std::string& path, std::string_view bytes, mode_t mode) {
  AtomicFile file(path);
  int error = file.Open(mode);
  if (error == 0) error = file.SetMode(mode);
  if (error == 0) error = file.Write(bytes);
  if (error == 0) error = file.Commit(AtomicFile::Naming::kIfNameIsFree, AtomicFile::Sync::kYes);
  // Open retries on EEXIST itself, so here the value comes from link and means that another file
  // holds the name.
  if (error == EEXIST) return false;
  if (error != 0) return Failure("cannot make " + path + ": " + Reason(error));
  return true;
}

}  // namespace vantiquery
