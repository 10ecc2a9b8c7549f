// Storing the administrator's password hash in the site's configuration file.
//
// `vantiquery admin-password` writes the salted hash (admin_auth.h) as [admin]
// password_hash, keeping every other line of the file as it is.
//
// Thread-safety: one writer at a time per file (the command line runs it once).

#ifndef VANTIQUERY_HOST_ADMIN_ADMIN_PASSWORD_FILE_H_
#define VANTIQUERY_HOST_ADMIN_ADMIN_PASSWORD_FILE_H_

#include <string>

#include "src/frame/result.h"

namespace vantiquery {

// Replaces (or adds) [admin] password_hash in `config_file`, or in the site folder's
// site.toml when `config_file` is empty; creates the file when there is none. The file is
// replaced whole (written beside it and renamed), keeps its permission bits, and is
// readable by its owner only when it is new. Fails, naming the file, when the file cannot
// be parsed, read or written.
Result<void> WriteAdminPasswordHash(const std::string& site_folder, const std::string& hash,
                                    const std::string& config_file = "");

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ADMIN_ADMIN_PASSWORD_FILE_H_
