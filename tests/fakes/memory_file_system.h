// MemoryFileSystem: a FileSystem held in memory, for testing components without a disk.
//
// It keeps the contract of the real service (src/platform/posix_file_system.h): the same
// error numbers for the same faults, a text file that appears under its name only when
// its writer is closed, UTF-16LE with the byte-order mark FF FE, GBK for files read as
// ANSI text. Paths are compared exactly, after "\" is read as "/"; "C:/site/x.xml" and
// "/srv/site/x.xml" are both fine. The empty folder (the root) always exists.
//
// Faults are set up by the test: a folder can be missing or read-only, a file read-only,
// and any operation on a path can be made to fail with a chosen error number.
//
// Thread-safety: safe to share between threads, like the real service. Writers keep the
// contents alive, so they may outlive the file system.

#ifndef VANTIQUERY_TESTS_FAKES_MEMORY_FILE_SYSTEM_H_
#define VANTIQUERY_TESTS_FAKES_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/host_services.h"

namespace vantiquery {

// The operations a fault can be injected into.
enum class FileOperation {
  kCreateTextFile,  // CreateTextFile itself
  kCloseTextFile,   // Close of a writer made for the path (as a full disk would fail it)
  kDeleteFile,
  kReadFile,  // ReadAnsiTextFile
};

class MemoryFileSystem final : public FileSystem {
 public:
  // `system_folder` is what GetSpecialFolder(0) returns.
  explicit MemoryFileSystem(std::string system_folder = "C:/Windows");

  // Adds a folder and every folder above it.
  void AddFolder(std::string_view path);
  // Removes a folder with everything in and below it; it is then a missing folder.
  void RemoveFolder(std::string_view path);
  // A read-only folder refuses new files and deletions with 70.
  void SetFolderReadOnly(std::string_view path, bool read_only);
  // Stores a file with these bytes, adding its folders. A file already there keeps its
  // read-only flag.
  void SetFile(std::string_view path, std::string bytes);
  // A read-only file is neither deleted nor replaced (70). REQUIRES: the file exists.
  void SetFileReadOnly(std::string_view path, bool read_only);
  // Every later `operation` on `path` fails with ScriptError `number`, before it changes
  // anything, until ClearFaults().
  void InjectFault(std::string_view path, FileOperation operation, int32_t number);
  void ClearFaults();

  // The bytes of a file, or nothing when there is no such file.
  std::optional<std::string> FileBytes(std::string_view path) const;
  // The text of a file stored as UTF-16LE after the mark FF FE, as CreateTextFile writes
  // it; nothing when there is no such file or it does not begin with the mark.
  std::optional<std::u16string> UnicodeText(std::string_view path) const;
  // The paths of all files, sorted.
  std::vector<std::string> Files() const;

  // FileSystem.
  std::u16string_view ClassName() const override;
  bool FileExists(std::string_view path) override;
  int64_t FileSize(std::string_view path) override;
  void DeleteFile(std::string_view path) override;
  std::unique_ptr<TextWriter> CreateTextFile(std::string_view path) override;
  std::u16string ReadAnsiTextFile(std::string_view path) override;
  std::string GetSpecialFolder(int32_t folder) override;

 private:
  struct State;
  class Writer;

  std::shared_ptr<State> state_;
  std::string system_folder_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_MEMORY_FILE_SYSTEM_H_
