/*
 * Loads the site's TOML file into a SiteConfig and derives from it the folders, the database
 * password and the SQL connector. LoadSiteConfig starts from the defaults, lets one TableReader
 * for each table write through pointers into the configuration, and then checks the values that
 * depend on each other or on a fixed list. The first error ends the load and comes back as text in
 * place of a configuration. WriteAdminPasswordHash goes the other way: it edits the file line by
 * line, so comments and layout stay, and swaps the new content in with a rename.
 */
#include "host/site_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "src/platform/odbc_store.h"
#include "src/platform/sqlite_store.h"
#include "src/search/keyword_store.h"

namespace vantiquery {
namespace {

constexpr const char* kConfigFileName = "site.toml";

// The place of an error as the messages show it, such as "site.toml:12".
std::string Where(const std::string& file, const toml::source_region& region) {
  return file + ":" + std::to_string(region.begin.line);
}

// Reads the keys of one table of the file into the fields they name. Each key is bound
// to a field of a kind (text, whole number, number, true/false, optional text); a key
// that is not bound, or a value of another kind, is an error naming the file and line.
class TableReader {
 public:
  // The prefix carries its own dot ("site."), so that a name in a message or in `line_of` reads
  // "site.code_page".
  TableReader(std::string file, std::string prefix) : file_(std::move(file)), prefix_(prefix) {}

  // A text, into a std::string or a std::optional<std::string>.
  template <typename Field>
  TableReader& Text(std::string_view key, Field* field) {
    // The lambda keeps the pointer, so the field must stay where it is until Read has run. A
    // std::optional field gets a value only when the key is present, which keeps an absent key
    // apart from an empty text.
    return Bind(
        key,
        [field](const toml::node& value) {
          if (!value.is_string()) return false;
          *field = value.as_string()->get();
          return true;
        },
        "text");
  }
  TableReader& Integer(std::string_view key, int* field, int low, int high) {
    return Bind(
        key,
        [field, low, high](const toml::node& value) {
          if (!value.is_integer()) return false;
          const int64_t number = value.as_integer()->get();
          // The range is tested on the 64-bit value, before the cast: 4294967297 is refused here
          // instead of being cut down to 1.
          if (number < low || number > high) return false;
          *field = static_cast<int>(number);
          return true;
        },
        "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  TableReader& Number(std::string_view key, double* field) {
    return Bind(
        key,
        [field](const toml::node& value) {
          // TOML tells 7 from 7.0; both are accepted for a fractional setting.
          if (value.is_integer()) {
            *field = static_cast<double>(value.as_integer()->get());
          } else if (value.is_floating_point()) {
            *field = value.as_floating_point()->get();
          } else {
            return false;
          }
          // The field is already written when this refuses, so a caller must drop the whole
          // configuration on an error, as LoadSiteConfig does. A NaN, which TOML can express,
          // fails the comparison too.
          return *field >= 0;
        },
        "a number of 0 or more");
  }
  TableReader& Boolean(std::string_view key, bool* field) {
    return Bind(
        key,
        [field](const toml::node& value) {
          if (!value.is_boolean()) return false;
          *field = value.as_boolean()->get();
          return true;
        },
        "true or false");
  }
  // A key that must never be in the file; `why` says where the value goes instead.
  TableReader& Refused(std::string_view key, std::string why) {
    // Refused keys stand apart from the bound ones because they have no field, only a reason to
    // show.
    refused_.emplace_back(std::string(key), std::move(why));
    return *this;
  }

  // Reads `table`; returns an error message or "". `line_of` gets "file:line" per key.
  std::string Read(const toml::table& table, std::map<std::string, std::string>* line_of) {
    for (const auto& [key, value] : table) {
      const std::string name(key.str());
      const std::string at = Where(file_, value.source());
      // Looked up before the bound keys; otherwise a refused key would be reported as merely
      // unknown, without the hint on where its value goes.
      for (const auto& [refused, why] : refused_) {
        if (refused == name)
          return at + ": " + prefix_ + name + " is not read from the file; " + why;
      }
      const auto found = binders_.find(name);
      // An unknown key is an error so that a misspelt one does not silently leave its default in
      // force.
      if (found == binders_.end()) return at + ": unknown key " + prefix_ + name;
      if (!found->second.read(value)) {
        return at + ": " + prefix_ + name + " must be " + found->second.kind;
      }
      // Only keys that were read get a line; checks made after all tables are read use it to point
      // at the value they refuse.
      if (line_of != nullptr) (*line_of)[prefix_ + name] = at;
    }
    return "";
  }

 private:
  // `read` stores the value and returns false when its kind or range is wrong; `kind` completes
  // the sentence "... must be ...".
  struct Binder {
    std::function<bool(const toml::node&)> read;
    std::string kind;
  };

  TableReader& Bind(std::string_view key, std::function<bool(const toml::node&)> read,
                    std::string kind) {
    // Binding the same key twice keeps the later binding.
    binders_[std::string(key)] = Binder{std::move(read), std::move(kind)};
    return *this;
  }

  std::string file_;
  std::string prefix_;
  std::map<std::string, Binder> binders_;
  std::vector<std::pair<std::string, std::string>> refused_;
};

// The table under `key`, or nothing when the file has none; an error when it is not a table.
std::optional<std::string> TableAt(const toml::table& root, std::string_view key,
                                   const std::string& file, const toml::table** table) {
  *table = nullptr;
  const toml::node* node = root.get(key);
  // A missing table is no error: `*table` stays null and the caller keeps the defaults.
  if (node == nullptr) return std::nullopt;
  if (!node->is_table()) {
    return Where(file, node->source()) + ": [" + std::string(key) + "] must be a table";
  }
  *table = node->as_table();
  return std::nullopt;
}

// Reads one [[engine]] entry and checks what an engine cannot do without; returns "" when it is
// usable. `number` counts from 1 and stands in the messages because the name may be the very thing
// that is missing.
std::string ReadEngine(const toml::table& table, const std::string& file, size_t number,
                       EngineConfig* engine) {
  TableReader reader(file, "engine " + std::to_string(number) + ".");
  reader.Text("name", &engine->name)
      .Text("url", &engine->url)
      .Boolean("keyword_utf8", &engine->keyword_utf8)
      .Text("charset", &engine->charset)
      .Text("header_name", &engine->header_name)
      .Text("header_value", &engine->header_value)
      .Text("error_html", &engine->error_html)
      .Text("item_start", &engine->item_start)
      .Text("item_end", &engine->item_end)
      .Text("url_start", &engine->url_start)
      .Text("url_end", &engine->url_end)
      .Text("url_filtration", &engine->url_filtration)
      .Text("title_start", &engine->title_start)
      .Text("title_end", &engine->title_end)
      .Text("title_filtration", &engine->title_filtration)
      .Text("content_start", &engine->content_start)
      .Text("content_end", &engine->content_end)
      .Text("content_filtration", &engine->content_filtration)
      .Boolean("enabled", &engine->enabled);
  // No lines are collected, since the checks below point at the entry as a whole.
  std::string error = reader.Read(table, nullptr);
  if (!error.empty()) return error;
  const std::string at = Where(file, table.source());
  if (engine->name.empty()) return at + ": engine " + std::to_string(number) + " has no name";
  // The placeholder is searched for literally, so "[Keyword]" does not count.
  if (engine->url.find("[keyword]") == std::string::npos) {
    return at + ": the url of engine " + std::to_string(number) + " (" + engine->name +
           ") has no [keyword] for the keyword to go into";
  }
  if (engine->item_start.empty() && engine->item_end.empty()) {
    return at + ": engine " + std::to_string(number) + " (" + engine->name +
           ") needs item_start and item_end";
  }
  return "";
}

}  // namespace

SiteConfigResult LoadSiteConfig(const std::string& site_folder, const std::string& config_file) {
  // With an empty folder the name built below would be "/site.toml", a file at the file system's
  // root.
  if (site_folder.empty()) {
    return {std::nullopt,
            "the site folder is empty; name the site's folder (\".\" for the current one)"};
  }
  SiteConfig config;
  config.site_folder = site_folder;
  // A given `config_file` is used as it stands, not joined to the site folder.
  const std::string file = config_file.empty() ? site_folder + "/" + kConfigFileName : config_file;
  // A site without a file runs on the defaults, which skip the checks below.
  if (!std::filesystem::exists(file)) return {config, ""};

  toml::table root;
  try {
    root = toml::parse_file(file);
  } catch (const toml::parse_error& error) {
    return {std::nullopt, Where(file, error.source()) + ": " + std::string(error.description())};
  }
  std::map<std::string, std::string> line_of;  // "file:line" of each key read
  // A key left at its default has no line, so a complaint about it names the file alone.
  const auto at = [&](const std::string& key) {
    const auto found = line_of.find(key);
    return found == line_of.end() ? file : found->second;
  };

  for (const auto& [key, value] : root) {
    // The readers below ask only for the tables they know, so a misspelt one such as [databse]
    // would go unnoticed without this pass. A new table must be added here as well as to the list
    // of readers.
    static const std::set<std::string_view> kTables = {
        "site", "threads", "admin", "health", "related", "dictionary", "engine", "database"};
    if (!kTables.contains(key.str())) {
      return {std::nullopt,
              Where(file, value.source()) + ": unknown key " + std::string(key.str())};
    }
  }

  const toml::table* table = nullptr;
  // Reads one table, if present, and adds its keys to `line_of`. TableAt resets the shared `table`
  // pointer on each call, so no table carries over to the next reader.
  const auto read_table = [&](std::string_view name, TableReader& reader) -> std::string {
    if (std::optional<std::string> error = TableAt(root, name, file, &table)) return *error;
    if (table == nullptr) return "";
    return reader.Read(*table, &line_of);
  };

  // The readers hold pointers into `config`, which therefore must not be moved or replaced before
  // they have all run.
  SiteSettings& site = config.site;
  TableReader site_reader(file, "site.");
  site_reader.Text("listen", &site.listen)
      .Text("static_folder", &site.static_folder)
      .Integer("code_page", &site.code_page, 0, 65535)
      .Text("index_folder", &site.index_folder)
      .Number("update_days", &site.update_days)
      .Boolean("source_lists", &site.source_lists)
      .Text("snapshot_charset", &site.snapshot_charset)
      .Boolean("snapshot_private_destinations", &site.snapshot_private_destinations)
      .Integer("harvest_seconds", &site.harvest_seconds, 1, 600);
  TableReader threads_reader(file, "threads.");
  threads_reader.Integer("io", &config.threads.io, 1, 64)
      .Integer("waiting", &config.threads.waiting, 1, 4096);
  TableReader admin_reader(file, "admin.");
  // The upper limit of a session is 7 * 24 * 60 = 10080 minutes, one week.
  admin_reader.Text("password_hash", &config.admin.password_hash)
      .Integer("session_minutes", &config.admin.session_minutes, 1, 7 * 24 * 60)
      .Refused("password",
               "run `vantiquery admin-password`, which stores a salted hash as password_hash");
  TableReader health_reader(file, "health.");
  // Each limit is checked alone here; how the two suspension times relate is checked once both are
  // final, because either may be absent.
  health_reader
      .Integer("failures_before_suspension", &config.health.failures_before_suspension, 1, 1000)
      .Integer("suspension_seconds", &config.health.suspension_seconds, 1, 86400)
      .Integer("suspension_max_seconds", &config.health.suspension_max_seconds, 1, 7 * 86400);
  TableReader related_reader(file, "related.");
  related_reader.Text("url", &config.related.url)
      .Text("charset", &config.related.charset)
      .Text("keyword_start", &config.related.keyword_start)
      .Text("keyword_end", &config.related.keyword_end);
  TableReader dictionary_reader(file, "dictionary.");
  dictionary_reader.Text("folder", &config.dictionary.folder);
  DatabaseConfig& database = config.database;
  TableReader database_reader(file, "database.");
  // Any text passes for backend and dialect at this point; the permitted words are compared after
  // the tables are read, which covers the defaults as well.
  database_reader.Text("backend", &database.backend)
      .Text("data_folder", &database.data_folder)
      .Text("name", &database.name)
      .Text("user", &database.user)
      .Text("driver", &database.driver)
      .Text("dialect", &database.dialect)
      .Text("port", &database.port)
      .Text("server", &database.server)
      .Text("password_env", &database.password_env)
      .Text("password_file", &database.password_file)
      .Refused("password",
               "name an environment variable (password_env) or an owner-only file "
               "(password_file)");
  // The order of this list decides which error is reported when several tables have one. The
  // pointers avoid copying the readers.
  for (const auto& [name, reader] :
       std::initializer_list<std::pair<std::string_view, TableReader*>>{
           {"site", &site_reader},
           {"threads", &threads_reader},
           {"admin", &admin_reader},
           {"health", &health_reader},
           {"related", &related_reader},
           {"dictionary", &dictionary_reader},
           {"database", &database_reader}}) {
    std::string error = read_table(name, *reader);
    if (!error.empty()) return {std::nullopt, error};
  }

  if (const toml::node* engines = root.get("engine")) {
    // [[engine]] parses as an array, while a single [engine] is a table and gives null here.
    const toml::array* list = engines->as_array();
    if (list == nullptr) {
      return {std::nullopt,
              Where(file, engines->source()) + ": engines are written as [[engine]] tables"};
    }
    for (const toml::node& entry : *list) {
      // An array can also hold plain values, as in engine = [1, 2], so each entry is checked to be
      // a table.
      const toml::table* engine_table = entry.as_table();
      if (engine_table == nullptr) {
        return {std::nullopt,
                Where(file, entry.source()) + ": engines are written as [[engine]] tables"};
      }
      // A new object for each entry, so that keys left out take the defaults and not the previous
      // engine's values.
      EngineConfig engine;
      // The engines read so far plus one: the first entry is engine 1. They are kept in the order
      // of the file.
      std::string error = ReadEngine(*engine_table, file, config.engines.size() + 1, &engine);
      if (!error.empty()) return {std::nullopt, error};
      config.engines.push_back(std::move(engine));
    }
  }

  {
    // The index files are served to browsers and named to the pages by a site path.
    const std::filesystem::path index(site.index_folder);
    bool inside = !site.index_folder.empty() && index.is_relative();
    // Whole parts are compared: "a/../b" is refused although it ends up inside, while "..index" is
    // an ordinary name.
    for (const auto& part : index) inside = inside && part != "..";
    if (!inside) {
      return {std::nullopt, at("site.index_folder") + ": site.index_folder \"" + site.index_folder +
                                "\" must be a folder inside the site folder (a relative path)"};
    }
  }
  // The reader has already limited the value to 0 to 65535; only these two pass.
  if (site.code_page != 936 && site.code_page != 65001) {
    return {std::nullopt, at("site.code_page") + ": site.code_page must be 936 or 65001, not " +
                              std::to_string(site.code_page)};
  }
  // Equal values are allowed. With suspension_seconds = 600 and a maximum of 300 the load fails,
  // at the maximum's line when the file sets it.
  if (config.health.suspension_max_seconds < config.health.suspension_seconds) {
    return {std::nullopt, at("health.suspension_max_seconds") +
                              ": health.suspension_max_seconds is below suspension_seconds"};
  }
  if (database.backend != "sqlite" && database.backend != "odbc") {
    return {std::nullopt, at("database.backend") +
                              ": database.backend must be \"sqlite\" or \"odbc\", not \"" +
                              database.backend + "\""};
  }
  // The driver is needed for ODBC only. An absent key has no line, so the message names just the
  // file.
  if (database.backend == "odbc" && database.driver.empty()) {
    return {std::nullopt, file + ": database.driver names the ODBC driver and is missing"};
  }
  // Checked for the SQLite backend too, though MakeSqlConnector reads the dialect for ODBC only.
  if (database.dialect != "postgres" && database.dialect != "sqlserver") {
    return {std::nullopt, at("database.dialect") +
                              ": database.dialect must be \"postgres\" or \"sqlserver\", not \"" +
                              database.dialect + "\""};
  }
  return {config, ""};
}

std::string SitePath(const SiteConfig& config, const std::string& path) {
  std::filesystem::path resolved(path);
  // An absolute path skips the join. The normalising that follows is textual: "lists/./a" under
  // "/srv/site" becomes "/srv/site/lists/a".
  if (resolved.is_relative()) resolved = std::filesystem::path(config.site_folder) / resolved;
  return resolved.lexically_normal().string();
}

std::string WordListFolder(const SiteConfig& config) {
  // "" has a meaning of its own to the caller and must not be resolved to the site folder.
  if (config.dictionary.folder.empty()) return "";
  return SitePath(config, config.dictionary.folder);
}

std::string SystemFolder(const std::string& site_folder) {
  // The environment wins over the site's own folder; the text is copied into the returned string.
  if (const char* configured = std::getenv("VANTIQUERY_SYSTEM_FOLDER")) return configured;
  return site_folder + "/system";
}

// Tries the environment first and the file second. No secret with an empty error means that no
// source gave a password, which callers must keep apart from a failure.
SecretResult ReadDatabasePassword(const DatabaseConfig& database) {
  if (!database.password_env.empty()) {
    // A variable that is set but empty counts as an empty password; only an unset one leads on to
    // the file.
    if (const char* value = std::getenv(database.password_env.c_str())) {
      return {std::string(value), ""};
    }
  }
  if (database.password_file.empty()) return {std::nullopt, ""};
  struct stat info {};
  // stat follows symbolic links, so the mode tested below is that of the file linked to. A
  // relative path is taken from the process's working folder, not from the site folder.
  if (::stat(database.password_file.c_str(), &info) != 0) {
    return {std::nullopt, "the password file " + database.password_file + " does not exist"};
  }
  // The mask covers every permission of group and others, not reading alone: 0640 leaves 040 and
  // is refused, 0600 leaves 0.
  if ((info.st_mode & 077) != 0) {
    return {std::nullopt, "the password file " + database.password_file +
                              " can be read by others than its owner (chmod 600 it)"};
  }
  // A folder with mode 0700 passes the permission test and is stopped here.
  if (!S_ISREG(info.st_mode)) {
    return {std::nullopt, "the password file " + database.password_file + " is not a file"};
  }
  std::ifstream in(database.password_file, std::ios::binary);
  std::stringstream content;
  if (!in) {
    return {std::nullopt, "the password file " + database.password_file + " cannot be read"};
  }
  content << in.rdbuf();
  // Line ends at the end of the file are cut below, since editors usually add one and it would
  // become part of the password. Spaces, and line ends further in, are kept.
  std::string secret = content.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  return {secret, ""};
}

ConnectorResult MakeSqlConnector(const SiteConfig& config) {
  const DatabaseConfig& database = config.database;
  // SQLite returns before the password is looked up, so an unusable password file stops only the
  // ODBC backend.
  if (database.backend == "sqlite") {
    std::filesystem::path folder(database.data_folder);
    if (folder.is_relative()) folder = std::filesystem::path(config.site_folder) / folder;
    return {
        MakeSqliteConnector(SqliteSettings{folder.string(), KeywordTableSchema(SqlDialect::kSqlite),
                                           KeywordWriteStatements(SqlDialect::kSqlite)}),
        ""};
  }
  SecretResult password = ReadDatabasePassword(database);
  // Only a real error ends here; a configuration without any password goes on with an empty
  // `secret`.
  if (!password.error.empty()) return {nullptr, password.error};
  OdbcSettings settings;
  settings.driver = database.driver;
  // LoadSiteConfig lets only two dialects through, so whatever is not "sqlserver" is "postgres".
  settings.dialect =
      database.dialect == "sqlserver" ? SqlDialect::kSqlServer : SqlDialect::kPostgres;
  settings.password = password.secret;
  settings.port = database.port;
  settings.server = database.server;
  return {MakeOdbcConnector(std::move(settings)), ""};
}

// Stores the hash as admin.password_hash and returns "" or an error message. The parser only finds
// where the line belongs; the text itself is edited as lines and written back through a temporary
// file.
std::string WriteAdminPasswordHash(const std::string& site_folder, const std::string& hash,
                                   const std::string& config_file) {
  if (site_folder.empty() && config_file.empty()) return "the site folder is empty";
  // The hash goes into a TOML literal string, which has no escapes: a single quote or a line break
  // would end it early, while a backslash or "$" needs no care.
  if (hash.find_first_of("'\r\n") != std::string::npos) return "the hash cannot be written";
  const std::string file = config_file.empty() ? site_folder + "/" + kConfigFileName : config_file;
  const std::string line = "password_hash = '" + hash + "'";
  std::vector<std::string> lines;
  bool existed = false;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    existed = true;
    toml::table root;
    try {
      // Parsed before anything is written, so a file with a syntax error is reported and left as
      // it was.
      root = toml::parse_file(file);
    } catch (const toml::parse_error& error) {
      return Where(file, error.source()) + ": " + std::string(error.description());
    }
    std::ifstream in(file);
    // getline drops the line ends; each line gets its "\n" again when the content is joined, also
    // a last line that had none.
    for (std::string text; std::getline(in, text);) lines.push_back(text);
    const toml::node* admin = root.get("admin");
    if (admin != nullptr && !admin->is_table()) {
      return Where(file, admin->source()) + ": [admin] must be a table";
    }
    // Three cases follow: the key exists, only its table exists, or neither does.
    const toml::node* current =
        admin != nullptr ? admin->as_table()->get("password_hash") : nullptr;
    if (current != nullptr) {
      // The key's own line is replaced; toml++ counts lines from 1.
      const size_t index = current->source().begin.line - 1;
      // Guards the access below should the parser's line lie beyond the lines read.
      if (index >= lines.size()) return file + ": cannot find password_hash";
      lines[index] = line;
    } else if (admin != nullptr && admin->source().begin.line > 0) {
      lines.insert(lines.begin() + admin->source().begin.line, line);
    } else {
      // A new table goes at the end, where its header cannot take over keys that belong to another
      // table. The empty line only sets it apart.
      if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
      lines.emplace_back("[admin]");
      lines.push_back(line);
    }
  } else {
    lines = {"[admin]", line};
  }
  std::string content;
  for (const std::string& text : lines) content += text + "\n";

  // Written beside the target so that the rename stays within one file system and readers find
  // either the old content or the new, never half of it.
  const std::string temporary = file + ".new";
  {
    // An existing file keeps its permissions; a new one is for its owner only. The mode is set
    // again after opening because open reduces it by the umask and ignores it for a leftover
    // ".new" file.
    const mode_t mode = existed ? (info.st_mode & 07777) : 0600;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return "cannot write " + temporary + ": " + std::strerror(errno);
    (void)::fchmod(fd, mode);
    size_t written = 0;
    while (written < content.size()) {
      // write may take fewer bytes than asked, so each round continues after those already
      // written.
      const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
      if (n < 0) {
        // A signal interrupted the call before it wrote anything; the same bytes are tried again.
        if (errno == EINTR) continue;
        // The reason is copied first because close and unlink may change errno.
        const std::string reason = std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return "cannot write " + temporary + ": " + reason;
      }
      written += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the file's
    // name on incomplete content.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      ::unlink(temporary.c_str());
      return "cannot write " + temporary;
    }
  }
  // Replaces the old file in a single step; when it fails, the old configuration is still in place
  // and the temporary file is removed.
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    return "cannot replace " + file + ": " + reason;
  }
  return "";
}

}  // namespace vantiquery
