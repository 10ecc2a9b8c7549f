// The file-system service ("Scripting.FileSystemObject") on POSIX calls.
//
// Paths are full paths as Server.MapPath returns them; "\" separators are read as "/".
// A text file is replaced by writing a temporary file (".name.XXXXXX.tmp") in the same
// folder and renaming it over the old one at Close(), so a reader on this host or on
// another host of a shared file system sees the old file or the new one, never half of
// one; a replaced file keeps its permission bits. Temporary files left by a process that
// died while writing are removed once they are some minutes old, when their folder is
// next written to. Files read as text of the ANSI code
// page are decoded as GBK (code page 936).
//
// Read-only means what the Windows attribute meant: no write permission bit is set for
// anyone. Such a file is neither deleted nor replaced, even when the process runs as root
// and the system would allow it.
//
// Errors are ScriptErrors naming the path: 53 file not found, 70 permission denied,
// 76 path not found, 61 disk full, 57 device I/O error (anything else the system
// reports).
//
// Thread-safety: safe to share between threads; each TextWriter belongs to one thread.

#ifndef VANTIQUERY_PLATFORM_POSIX_FILE_SYSTEM_H_
#define VANTIQUERY_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <memory>
#include <string>
#include <string_view>

#include "src/frame/host_services.h"

namespace vantiquery {

// `system_folder` is the folder GetSpecialFolder(0) returns (where the library looks
// for the word list the Windows folder held); trailing separators are dropped.
std::shared_ptr<FileSystem> MakePosixFileSystem(std::string system_folder);

// `path` with every "\" replaced by "/", the form the system calls take.
std::string PosixPath(std::string_view path);

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_POSIX_FILE_SYSTEM_H_
