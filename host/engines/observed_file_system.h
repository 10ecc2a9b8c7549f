// A file service that tells the host what the library wrote through it.
//
// The host gives a harvest page a file service that wraps the platform's: every call is
// passed on unchanged, and each text file that is written whole and closed is reported
// to the page's observer with its path and its text. A harvest learns what its Download
// call produced from the call itself, whatever another request does to the file later.
//
// Thread-safety: as the service it wraps; the observer is called on the writing thread.

#ifndef VANTIQUERY_HOST_ENGINES_OBSERVED_FILE_SYSTEM_H_
#define VANTIQUERY_HOST_ENGINES_OBSERVED_FILE_SYSTEM_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "src/frame/host_services.h"

namespace vantiquery {

struct WrittenFile {
  std::string path;
  std::u16string text;
};

using FileWriteObserver = std::function<void(const WrittenFile& file)>;

// `files` with every text file that closes successfully reported to `observer`.
std::shared_ptr<FileSystem> ObserveFileSystem(std::shared_ptr<FileSystem> files,
                                              FileWriteObserver observer);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENGINES_OBSERVED_FILE_SYSTEM_H_
