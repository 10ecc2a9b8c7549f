#include "src/platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "src/frame/mutex.h"
#include "src/frame/script_error.h"
#include "src/frame/thread_annotations.h"
#include "src/platform/atomic_file.h"
#include "src/platform/icu_charset.h"
#include "src/platform/unique_fd.h"

namespace vantiquery {
namespace {

// The server's ANSI code page (936), as ICU names Windows' own table of it.
constexpr char kAnsiConverter[] = "windows-936-2000";

// Text is handed to write() in pieces of this size, so a long text does not double in
// memory before it reaches the file.
constexpr size_t kWriteBufferSize = size_t{64} * 1024;

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// The ScriptError for a system call that failed with `error` on `path`. `missing` is
// the number for a name that does not exist: 53 where a file was looked for, 76 where a
// folder was.
ScriptError SystemError(int error, std::string_view where, std::string_view path, int32_t missing) {
  int32_t number = kDeviceIoError;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      number = missing;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      number = kPermissionDenied;
      break;
    case ENOSPC:
    case EDQUOT:
      number = kDiskFull;
      break;
  }
  return MakeError(number, where,
                   "\"" + std::string(path) + "\" (" +
                       std::error_code(error, std::generic_category()).message() + ")");
}

ScriptError PathError(int32_t number, std::string_view where, std::string_view path,
                      std::string_view why) {
  return MakeError(number, where, "\"" + std::string(path) + "\" " + std::string(why));
}

// The folder part of a path ("." when there is none, "/" for a file in the root) and the
// file name after it.
std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

class PosixTextWriter final : public TextWriter {
 public:
  explicit PosixTextWriter(AtomicFile file) : file_(std::move(file)) {
    buffer_ = "\xFF\xFE";  // the byte-order mark of UTF-16LE
  }
  PosixTextWriter(const PosixTextWriter&) = delete;  // owns the temporary file
  PosixTextWriter& operator=(const PosixTextWriter&) = delete;

  // A writer never closed leaves the old file as it was: the AtomicFile discards its own.

  void Write(std::u16string_view text) override {
    ThrowUnlessOpen("TextStream.Write");
    for (const char16_t unit : text) {
      buffer_.push_back(static_cast<char>(unit & 0xFF));
      buffer_.push_back(static_cast<char>(unit >> 8));
      if (buffer_.size() >= kWriteBufferSize) Flush("TextStream.Write");
    }
  }

  void Close() override {
    if (closed_) return;
    ThrowUnlessOpen("TextStream.Close");
    Flush("TextStream.Close");
    // Written out before it takes the old file's name, and the name with it: a power
    // loss leaves the old file or the new one, never an empty one.
    if (const int error = file_.Commit(AtomicFile::Naming::kReplace, AtomicFile::Sync::kYes)) {
      Fail(SystemError(error, "TextStream.Close", file_.path(), kPathNotFound));
    }
    closed_ = true;
  }

 private:
  // A writer that failed once keeps failing with the same error: what it wrote is gone,
  // and a later Close must not pretend the file was replaced.
  void ThrowUnlessOpen(std::string_view where) const {
    if (failure_) throw *failure_;
    if (closed_) throw PathError(kInvalidProcedureCall, where, file_.path(), "is already closed");
  }

  void Flush(std::string_view where) {
    if (const int error = file_.Write(buffer_)) {
      Fail(SystemError(error, where, file_.path(), kPathNotFound));
    }
    buffer_.clear();
  }

  [[noreturn]] void Fail(ScriptError error) {
    file_.Discard();
    failure_ = std::move(error);
    throw *failure_;
  }

  AtomicFile file_;
  std::string buffer_;
  bool closed_ = false;
  std::optional<ScriptError> failure_;
};

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// A process killed while it wrote a file leaves its temporary file behind, and nothing
// else ever removes it. Each folder the file system writes to is swept of such files
// when it is first written to and again at most every kSweepInterval; a temporary file
// older than kStaleAfter is one no writer is working on any more (a cache file is written
// in milliseconds), on this host or on another host sharing the folder.
class TemporaryFileSweeper {
 public:
  static constexpr auto kSweepInterval = std::chrono::minutes(10);
  static constexpr auto kStaleAfter = std::chrono::minutes(5);

  void SweepIfDue(const std::string& folder) {
    const auto now = std::chrono::steady_clock::now();
    {
      MutexLock lock(mutex_);
      const auto found = last_sweep_.find(folder);
      if (found != last_sweep_.end() && now - found->second < kSweepInterval) return;
      last_sweep_[folder] = now;
    }
    Sweep(folder);
  }

 private:
  static void Sweep(const std::string& folder) {
    std::unique_ptr<DIR, DirectoryClose> listing(::opendir(folder.c_str()));
    if (listing == nullptr) return;  // the write that follows reports what is wrong
    const auto oldest_kept = std::chrono::system_clock::now() - kStaleAfter;
    while (const dirent* entry = ::readdir(listing.get())) {
      if (!IsAtomicTemporaryName(entry->d_name)) continue;
      const std::string path = (folder == "/" ? "" : folder) + "/" + entry->d_name;
      struct stat info;
      if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
      // A file that cannot be removed is left for the next sweep.
      if (modified < oldest_kept) (void)::unlink(path.c_str());
    }
  }

  Mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> last_sweep_ GUARDED_BY(mutex_);
};

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(const std::string& system_folder)
      : system_folder_(PosixPath(system_folder)) {
    while (!system_folder_.empty() && system_folder_.back() == '/') system_folder_.pop_back();
  }

  std::u16string_view ClassName() const override { return u"Scripting.FileSystemObject"; }

  bool FileExists(std::string_view path) override {
    struct stat info;
    return ::stat(PosixPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  int64_t FileSize(std::string_view path) override {
    static constexpr std::string_view kWhere = "Scripting.FileSystemObject.GetFile";
    const struct stat info = StatFile(PosixPath(path), kWhere);
    return static_cast<int64_t>(info.st_size);
  }

  void DeleteFile(std::string_view path) override {
    static constexpr std::string_view kWhere = "Scripting.FileSystemObject.DeleteFile";
    const std::string file = PosixPath(path);
    const struct stat info = StatFile(file, kWhere);
    if ((info.st_mode & kAnyWriteBit) == 0) {
      throw PathError(kPermissionDenied, kWhere, file, "is read-only");
    }
    if (::unlink(file.c_str()) != 0) throw SystemError(errno, kWhere, file, kFileNotFound);
  }

  std::unique_ptr<TextWriter> CreateTextFile(std::string_view path) override {
    static constexpr std::string_view kWhere = "Scripting.FileSystemObject.CreateTextFile";
    std::string file = PosixPath(path);
    const auto [folder, name] = SplitFolder(file);
    if (name.empty()) throw PathError(kPathNotFound, kWhere, file, "names no file");

    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
      throw SystemError(errno, kWhere, folder, kPathNotFound);
    }
    if (!S_ISDIR(info.st_mode)) throw PathError(kPathNotFound, kWhere, folder, "is not a folder");

    sweeper_.SweepIfDue(folder);

    bool replacing = false;
    if (::stat(file.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) throw PathError(kPermissionDenied, kWhere, file, "is a folder");
      if ((info.st_mode & kAnyWriteBit) == 0) {
        throw PathError(kPermissionDenied, kWhere, file, "is read-only");
      }
      replacing = true;
    }

    // A dot-name hides the temporary file from listings and from the site's pages.
    AtomicFile writer(file);
    if (const int error = writer.Open(0666)) throw SystemError(error, kWhere, file, kPathNotFound);
    // The new file takes the place of the old one, so it takes its permissions too;
    // failing that it keeps what the umask gives, which is not worth failing the write.
    if (replacing) (void)writer.SetMode(info.st_mode & 07777);
    return std::make_unique<PosixTextWriter>(std::move(writer));
  }

  std::u16string ReadAnsiTextFile(std::string_view path) override {
    static constexpr std::string_view kWhere = "Scripting.FileSystemObject.OpenTextFile";
    const std::string file = PosixPath(path);
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw SystemError(errno, kWhere, file, kFileNotFound);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) throw SystemError(errno, kWhere, file, kFileNotFound);
    if (!S_ISREG(info.st_mode)) throw PathError(kFileNotFound, kWhere, file, "is not a file");

    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char chunk[64 * 1024];
    while (true) {
      const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw SystemError(errno, kWhere, file, kFileNotFound);
      }
      if (got == 0) break;
      bytes.append(chunk, static_cast<size_t>(got));
    }
    return DecodeBytes(kAnsiConverter, bytes, kWhere);
  }

  std::string GetSpecialFolder(int32_t folder) override {
    if (folder != 0) {
      throw MakeError(kInvalidProcedureCall, "Scripting.FileSystemObject.GetSpecialFolder",
                      "folder number " + std::to_string(folder) + " (only 0 is known)");
    }
    return system_folder_;
  }

 private:
  // The status of an existing regular file; 53 for anything else.
  static struct stat StatFile(const std::string& file, std::string_view where) {
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) throw SystemError(errno, where, file, kFileNotFound);
    if (!S_ISREG(info.st_mode)) throw PathError(kFileNotFound, where, file, "is not a file");
    return info;
  }

  std::string system_folder_;
  TemporaryFileSweeper sweeper_;
};

}  // namespace

std::string PosixPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::shared_ptr<FileSystem> MakePosixFileSystem(std::string system_folder) {
  return std::make_shared<PosixFileSystem>(std::move(system_folder));
}

}  // namespace vantiquery
