/*
 * Looks for the password in the environment first and in the file second, and returns an empty
 * optional when neither source is configured. The file's mode and kind are checked before it is
 * opened.
 */
#include "host/config/database_password.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vantiquery {

Result<std::optional<std::string>> ReadDatabasePassword(const DatabaseConfig& database) {
  if (!database.password_env.empty()) {
    // A variable that is set but empty still wins over the file and gives an empty password; one
    // that is named but not set falls through to the file.
    if (const char* value = std::getenv(database.password_env.c_str())) {
      return std::optional<std::string>(value);
    }
  }
  if (database.password_file.empty()) return std::optional<std::string>();
  const std::string& file = database.password_file;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    return Failure("the password file " + file + " does not exist");
  }
  if ((info.st_mode & 077) != 0) {
    return Failure("the password file " + file +
                   " can be read by others than its owner (chmod 600 it)");
  }
  if (!S_ISREG(info.st_mode)) return Failure("the password file " + file + " is not a file");
  std::ifstream in(file, std::ios::binary);
  if (!in) return Failure("the password file " + file + " cannot be read");
  std::stringstream content;
  content << in.rdbuf();
  // "abc \r\n" becomes "abc ": only line ends are cut, as a space may belong to the password.
  std::string secret = content.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  return std::optional<std::string>(std::move(secret));
}

}  // namespace vantiquery
