/*
 * Keeps files and folders in maps and answers with script error numbers, so that code written for
 * Scripting.FileSystemObject can be tested without a disk. Tests prepare the state through the
 * setters, which bypass the permission checks, and can plant a fault for one path and operation.
 * CreateTextFile hands out a Writer that collects text privately and puts it into the shared state
 * only on Close. Paths are normalized on entry, so the maps hold one spelling, and one mutex
 * guards the whole state.
 */
#include "tests/fakes/memory_file_system.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "src/frame/mutex.h"
#include "src/frame/script_error.h"
#include "src/frame/thread_annotations.h"
#include "src/platform/icu_charset.h"

namespace vantiquery {

namespace {

// Makes the spellings of a path that differ in slashes equal: "C:\web\" becomes "C:/web". Letter
// case is kept, so names differing in case are different files. A lone slash becomes empty, which
// stands for the root.
std::string Normalize(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// "" (the root) for a path without a folder part.
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The separator check keeps siblings apart: "/a/bc" begins with "/a/b" but is not inside it. A
// folder is not inside itself.
bool IsInside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

ScriptError Error(int32_t number, std::string_view where, const std::string& path,
                  std::string_view why) {
  return MakeError(number, where, "\"" + path + "\" " + std::string(why));
}

}  // namespace

// Held through a shared_ptr by the file system and by each Writer, so a writer can still be closed
// after the file system object is gone. The helpers marked REQUIRES expect the caller to hold mu
// and do not lock it themselves.
struct MemoryFileSystem::State {
  struct File {
    std::string bytes;
    bool read_only = false;
  };

  bool FolderExists(const std::string& folder) const REQUIRES(mu) {
    return folder.empty() || folders.count(folder) != 0;
  }

  // Adds the missing ancestors too: "/a/b/c" enters "/a/b/c", "/a/b" and "/a", and the loop ends
  // when the parent is the empty root.
  void AddFolder(std::string folder) REQUIRES(mu) {
    while (!folder.empty()) {
      folders.insert(folder);
      folder = ParentFolder(folder);
    }
  }

  // A planted fault is not used up by firing; it strikes each matching call until ClearFaults.
  void ThrowIfFaulty(const std::string& path, FileOperation operation, std::string_view where) const
      REQUIRES(mu) {
    const auto fault = faults.find({path, operation});
    if (fault != faults.end()) throw Error(fault->second, where, path, "(injected fault)");
  }

  // The reference points into the map, so it may be used only while mu is held.
  const File& ExistingFile(const std::string& path, std::string_view where) const REQUIRES(mu) {
    const auto file = files.find(path);
    if (file == files.end()) throw Error(kFileNotFound, where, path, "does not exist");
    return file->second;
  }

  mutable Mutex mu;
  std::map<std::string, File> files GUARDED_BY(mu);
  std::set<std::string> folders GUARDED_BY(mu);
  std::set<std::string> read_only_folders GUARDED_BY(mu);
  std::map<std::pair<std::string, FileOperation>, int32_t> faults GUARDED_BY(mu);
};

// Until Close succeeds the target file is untouched: a new one does not show up, and an existing
// one keeps its old bytes. The buffer is not guarded by a lock, so a writer must not be used by
// two threads at once.
class MemoryFileSystem::Writer final : public TextWriter {
 public:
  // The buffer starts with the UTF-16LE byte-order mark, so a writer closed without any text still
  // leaves a file of two bytes.
  Writer(std::shared_ptr<State> state, std::string path)
      : state_(std::move(state)), path_(std::move(path)), bytes_("\xFF\xFE") {}

  // Stores each unit low byte first: 0x4E2D becomes 2D 4E. A surrogate pair goes through as its
  // two units.
  void Write(std::u16string_view text) override {
    ThrowUnlessOpen("TextStream.Write");
    for (const char16_t unit : text) {
      bytes_.push_back(static_cast<char>(unit & 0xFF));
      bytes_.push_back(static_cast<char>(unit >> 8));
    }
  }

  void Close() override {
    // Tested before ThrowUnlessOpen, so closing again after success does nothing, whereas Write
    // after success is an error.
    if (closed_) return;
    ThrowUnlessOpen("TextStream.Close");
    static constexpr std::string_view kWhere = "TextStream.Close";
    MutexLock lock(state_->mu);
    try {
      state_->ThrowIfFaulty(path_, FileOperation::kCloseTextFile, kWhere);
      // The folder may have gone, or the file turned read-only, since the writer began.
      if (!state_->FolderExists(ParentFolder(path_))) {
        throw Error(kPathNotFound, kWhere, path_, "is in a missing folder");
      }
      const auto old = state_->files.find(path_);
      if (old != state_->files.end() && old->second.read_only) {
        throw Error(kPermissionDenied, kWhere, path_, "is read-only");
      }
    } catch (const ScriptError& error) {
      // The failure is remembered, and later calls to Write or Close throw the same error again
      // rather than retrying.
      failure_ = error;
      throw;
    }
    // Only the bytes are replaced; the entry is created if there is none. closed_ is set just on
    // this path, after every check has passed.
    state_->files[path_].bytes = std::move(bytes_);
    closed_ = true;
  }

 private:
  void ThrowUnlessOpen(std::string_view where) const {
    if (failure_) throw *failure_;
    if (closed_) throw Error(kInvalidProcedureCall, where, path_, "is already closed");
  }

  const std::shared_ptr<State> state_;
  const std::string path_;
  std::string bytes_;
  bool closed_ = false;
  std::optional<ScriptError> failure_;
};

// The system folder is only remembered here, not added to the state; a test that wants to create
// files in it has to add it first.
MemoryFileSystem::MemoryFileSystem(std::string system_folder)
    : state_(std::make_shared<State>()), system_folder_(Normalize(system_folder)) {}

void MemoryFileSystem::AddFolder(std::string_view path) {
  MutexLock lock(state_->mu);
  state_->AddFolder(Normalize(path));
}

// Takes the folder, its subfolders and their files: removing "/a" drops "/a/b/x.txt" but leaves
// "/ab". Read-only marks and faults stay and apply again if the folder is added back.
void MemoryFileSystem::RemoveFolder(std::string_view path) {
  const std::string folder = Normalize(path);
  MutexLock lock(state_->mu);
  std::erase_if(state_->folders,
                [&](const std::string& f) { return f == folder || IsInside(f, folder); });
  std::erase_if(state_->files, [&](const auto& file) { return IsInside(file.first, folder); });
}

// The mark affects creating and deleting files directly in this folder; subfolders are not covered
// by it.
void MemoryFileSystem::SetFolderReadOnly(std::string_view path, bool read_only) {
  const std::string folder = Normalize(path);
  MutexLock lock(state_->mu);
  if (read_only) {
    state_->read_only_folders.insert(folder);
  } else {
    state_->read_only_folders.erase(folder);
  }
}

// Creates the folders on the way and ignores read-only marks and faults. Replacing an existing
// file's bytes keeps its read-only flag.
void MemoryFileSystem::SetFile(std::string_view path, std::string bytes) {
  const std::string file = Normalize(path);
  MutexLock lock(state_->mu);
  state_->AddFolder(ParentFolder(file));
  state_->files[file].bytes = std::move(bytes);
}

void MemoryFileSystem::SetFileReadOnly(std::string_view path, bool read_only) {
  const std::string file = Normalize(path);
  MutexLock lock(state_->mu);
  // The file must have been set before: at throws std::out_of_range for an unknown path instead of
  // creating an entry.
  state_->files.at(file).read_only = read_only;
}

// The path need not exist. Operations that honour faults look for them before their other checks,
// so the planted number wins over, say, a missing file.
void MemoryFileSystem::InjectFault(std::string_view path, FileOperation operation, int32_t number) {
  MutexLock lock(state_->mu);
  state_->faults[{Normalize(path), operation}] = number;
}

void MemoryFileSystem::ClearFaults() {
  MutexLock lock(state_->mu);
  state_->faults.clear();
}

std::optional<std::string> MemoryFileSystem::FileBytes(std::string_view path) const {
  MutexLock lock(state_->mu);
  const auto file = state_->files.find(Normalize(path));
  if (file == state_->files.end()) return std::nullopt;
  return file->second.bytes;
}

// Gives nothing for a missing file, an odd number of bytes or a missing byte-order mark, while a
// file with the mark alone gives an empty text. The lock is taken inside FileBytes, so it must not
// be held here.
std::optional<std::u16string> MemoryFileSystem::UnicodeText(std::string_view path) const {
  const std::optional<std::string> bytes = FileBytes(path);
  if (!bytes || bytes->size() % 2 != 0 || bytes->compare(0, 2, "\xFF\xFE") != 0) {
    return std::nullopt;
  }
  std::u16string text;
  for (size_t i = 2; i < bytes->size(); i += 2) {
    // The casts stop bytes from 0x80 up being sign-extended into the other half of the unit; 2D 4E
    // gives 0x4E2D.
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                         static_cast<unsigned char>((*bytes)[i + 1]) << 8));
  }
  return text;
}

// The paths come out normalized and sorted, as the map orders them.
std::vector<std::string> MemoryFileSystem::Files() const {
  MutexLock lock(state_->mu);
  std::vector<std::string> paths;
  for (const auto& [path, file] : state_->files) paths.push_back(path);
  return paths;
}

std::u16string_view MemoryFileSystem::ClassName() const { return u"Scripting.FileSystemObject"; }

bool MemoryFileSystem::FileExists(std::string_view path) {
  MutexLock lock(state_->mu);
  return state_->files.count(Normalize(path)) != 0;
}

// Counts stored bytes, byte-order mark included: three UTF-16 units written through a Writer give
// 8. A missing file or a folder is reported as file not found.
int64_t MemoryFileSystem::FileSize(std::string_view path) {
  const std::string file = Normalize(path);
  MutexLock lock(state_->mu);
  return static_cast<int64_t>(
      state_->ExistingFile(file, "Scripting.FileSystemObject.GetFile").bytes.size());
}

// Every check comes before the erase, so a refused deletion leaves the file as it was.
void MemoryFileSystem::DeleteFile(std::string_view path) {
  static constexpr std::string_view kWhere = "Scripting.FileSystemObject.DeleteFile";
  const std::string file = Normalize(path);
  MutexLock lock(state_->mu);
  state_->ThrowIfFaulty(file, FileOperation::kDeleteFile, kWhere);
  if (state_->ExistingFile(file, kWhere).read_only) {
    throw Error(kPermissionDenied, kWhere, file, "is read-only");
  }
  if (state_->read_only_folders.count(ParentFolder(file)) != 0) {
    throw Error(kPermissionDenied, kWhere, file, "is in a read-only folder");
  }
  state_->files.erase(file);
}

// Checks the conditions in a fixed order, which decides the error when several apply: fault,
// missing folder, read-only folder, name taken by a folder, read-only file. Success changes
// nothing in the state yet.
std::unique_ptr<TextWriter> MemoryFileSystem::CreateTextFile(std::string_view path) {
  static constexpr std::string_view kWhere = "Scripting.FileSystemObject.CreateTextFile";
  std::string file = Normalize(path);
  const std::string folder = ParentFolder(file);
  MutexLock lock(state_->mu);
  state_->ThrowIfFaulty(file, FileOperation::kCreateTextFile, kWhere);
  if (!state_->FolderExists(folder)) {
    throw Error(kPathNotFound, kWhere, file, "is in a missing folder");
  }
  if (state_->read_only_folders.count(folder) != 0) {
    throw Error(kPermissionDenied, kWhere, file, "is in a read-only folder");
  }
  if (state_->folders.count(file) != 0) throw Error(kPermissionDenied, kWhere, file, "is a folder");
  const auto old = state_->files.find(file);
  if (old != state_->files.end() && old->second.read_only) {
    throw Error(kPermissionDenied, kWhere, file, "is read-only");
  }
  return std::make_unique<Writer>(state_, std::move(file));
}

std::u16string MemoryFileSystem::ReadAnsiTextFile(std::string_view path) {
  static constexpr std::string_view kWhere = "Scripting.FileSystemObject.OpenTextFile";
  const std::string file = Normalize(path);
  std::string bytes;
  {
    // The bytes are copied under the lock and decoded after it is released, so other calls need
    // not wait for the conversion.
    MutexLock lock(state_->mu);
    state_->ThrowIfFaulty(file, FileOperation::kReadFile, kWhere);
    bytes = state_->ExistingFile(file, kWhere).bytes;
  }
  return DecodeBytes("windows-936-2000", bytes, kWhere);
}

std::string MemoryFileSystem::GetSpecialFolder(int32_t folder) {
  if (folder != 0) {
    throw MakeError(kInvalidProcedureCall, "Scripting.FileSystemObject.GetSpecialFolder",
                    "folder number " + std::to_string(folder) + " (only 0 is known)");
  }
  return system_folder_;
}

}  // namespace vantiquery
