// AtomicFile: a file written whole under a temporary name in its folder, then given its
// own name in one step, so that a reader on this host or on another host of a shared file
// system sees the old file or the new one, never part of one.
//
// The temporary file is "." + the file's name + "." + six letters or digits + ".tmp": a
// dot-name, hidden from listings and from the site's pages, that IsAtomicTemporaryName
// recognises so that the ones a killed process left behind can be swept away.
//
//   AtomicFile file("/srv/site/site.toml");
//   if (int error = file.Open(0600)) ...;        // errno
//   if (int error = file.Write(bytes)) ...;
//   if (int error = file.Commit(AtomicFile::Naming::kReplace, AtomicFile::Sync::kYes)) ...;
//
// An AtomicFile not committed removes its temporary file when it is destroyed; the file
// under the name stays as it was.
//
// Thread-safety: one AtomicFile belongs to one thread; many may write in one folder.

#ifndef VANTIQUERY_PLATFORM_ATOMIC_FILE_H_
#define VANTIQUERY_PLATFORM_ATOMIC_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "src/frame/result.h"

namespace vantiquery {

class AtomicFile {
 public:
  enum class Naming {
    kReplace,       // the new file takes the name whether or not a file has it
    kIfNameIsFree,  // the new file takes the name only when no file has it (else EEXIST)
  };
  enum class Sync {
    kNo,   // the data reaches the disk when the system writes it out
    kYes,  // the data and the name are on the disk before Commit returns
  };

  // REQUIRES: `path` names a file in an existing folder.
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // Discard() unless committed

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;  // one owner of the temporary file
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file with the permission bits `mode` (less the umask). Returns 0
  // or the errno of what failed. REQUIRES: called once, first.
  int Open(mode_t mode);
  // Sets the temporary file's permission bits exactly (the umask does not apply), so that
  // a replacement takes the old file's. Returns 0 or errno.
  int SetMode(mode_t mode);
  // Appends `bytes`. Returns 0 or errno.
  int Write(std::string_view bytes);
  // Closes the temporary file and gives it the name. Returns 0, or errno (EEXIST for
  // kIfNameIsFree when a file has the name); the temporary file is gone either way.
  int Commit(Naming naming, Sync sync);
  // Removes the temporary file; the file under the name stays as it was.
  void Discard();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_path_;
  int fd_ = -1;
};

// Whether `name` (a name in a folder, without the folder) is an AtomicFile's temporary one.
bool IsAtomicTemporaryName(std::string_view name);

// `bytes` as the whole file at `path`, replacing any file of that name; a new file gets
// `new_file_mode`, a replaced one keeps its permission bits. With Sync::kYes it is on the
// disk before it returns (kNo: a crash may lose the new file, never leave half of one).
// Fails with a message naming the file and the reason.
Result<void> ReplaceFileContents(const std::string& path, std::string_view bytes,
                                 mode_t new_file_mode,
                                 AtomicFile::Sync sync = AtomicFile::Sync::kYes);

// `bytes` as the file at `path` with `mode`, only when no file has that name yet. Returns
// whether it made the file (false: another writer's file has the name, untouched). On the
// disk before it returns. Fails with a message naming the file and the reason.
Result<bool> CreateFileIfAbsent(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_ATOMIC_FILE_H_
