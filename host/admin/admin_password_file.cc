/*
 * Edits the configuration as a list of text lines and uses toml++ only to check the file and find
 * the line where the key or its table stands. The lines are joined again and replace the file in
 * one step, so a failure before that leaves it untouched.
 */
#include "host/admin/admin_password_file.h"

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include <toml++/toml.h>

#include "host/config/site_config.h"
#include "src/platform/atomic_file.h"

namespace vantiquery {

Result<void> WriteAdminPasswordHash(const std::string& site_folder, const std::string& hash,
                                    const std::string& config_file) {
  if (site_folder.empty() && config_file.empty()) return Failure("the site folder is empty");
  // The value goes between single quotes, a TOML literal string, which has no escapes: a quote or
  // line end inside it could not be written.
  if (hash.find_first_of("'\r\n") != std::string::npos) {
    return Failure("the hash cannot be written: it holds a quote or a line end");
  }
  const std::string file = SiteConfigPath(site_folder, config_file);
  const std::string line = "password_hash = '" + hash + "'";
  std::vector<std::string> lines;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    toml::table root;
    try {
      root = toml::parse_file(file);
    } catch (const toml::parse_error& error) {
      return Failure(file + ":" + std::to_string(error.source().begin.line) + ": " +
                     std::string(error.description()));
    }
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) lines.push_back(text);
    if (in.bad()) return Failure("cannot read " + file);
    const toml::node* admin = root.get("admin");
    if (admin != nullptr && !admin->is_table()) {
      return Failure(file + ":" + std::to_string(admin->source().begin.line) +
                     ": [admin] must be a table");
    }
    const toml::node* current =
        admin != nullptr ? admin->as_table()->get("password_hash") : nullptr;
    if (current != nullptr) {
      // The key's own line is replaced; toml++ counts lines from 1.
      const size_t index = current->source().begin.line - 1;
      if (index >= lines.size()) return Failure(file + ": cannot find password_hash");
      lines[index] = line;
    } else if (admin != nullptr && admin->source().begin.line > 0) {
      lines.insert(lines.begin() + admin->source().begin.line, line);
    } else {
      // An empty line sets the new table apart, unless the file already ends with one.
      if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
      lines.emplace_back("[admin]");
      lines.push_back(line);
    }
  } else {
    lines = {"[admin]", line};
  }
  std::string content;
  for (const std::string& text : lines) content += text + "\n";
  // A new file holds a secret's hash: its owner's only.
  return ReplaceFileContents(file, content, 0600);
}

}  // namespace vantiquery
