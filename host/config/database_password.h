// The keyword store's password, from where the site's configuration says it is kept.
//
// A secret is never in site.toml itself: [database] names an environment variable
// (password_env) or a file only its owner can read (password_file). The password is
// handed to the store for its own server and never logged.
//
// Thread-safety: reads the environment and the file system; safe to call from any thread.

#ifndef VANTIQUERY_HOST_CONFIG_DATABASE_PASSWORD_H_
#define VANTIQUERY_HOST_CONFIG_DATABASE_PASSWORD_H_

#include <optional>
#include <string>

#include "host/config/site_config.h"
#include "src/frame/result.h"

namespace vantiquery {

// The password from the environment variable (when it is set) or else the file, without
// the line end at the file's end; nothing when the configuration names neither. Fails
// when the file is missing, is not a file, or can be read by others than its owner.
Result<std::optional<std::string>> ReadDatabasePassword(const DatabaseConfig& database);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_CONFIG_DATABASE_PASSWORD_H_
