#include "host/site_config.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <toml++/toml.h>

#include "src/platform/odbc_store.h"
#include "src/platform/sqlite_store.h"
#include "src/search/keyword_store.h"

namespace vantiquery {
namespace {

constexpr const char* kConfigFileName = "site.toml";

std::string Where(const std::string& file, const toml::source_region& region) {
  return file + ":" + std::to_string(region.begin.line);
}

}  // namespace

SiteConfigResult LoadSiteConfig(const std::string& site_folder) {
  SiteConfig config;
  config.site_folder = site_folder;
  const std::string file = site_folder + "/" + kConfigFileName;
  if (!std::filesystem::exists(file)) return {config, ""};

  toml::table table;
  try {
    table = toml::parse_file(file);
  } catch (const toml::parse_error& error) {
    return {std::nullopt, Where(file, error.source()) + ": " + std::string(error.description())};
  }
  std::map<std::string, std::string> line_of;  // "file:line" of each key read
  const auto at = [&](const std::string& key) {
    const auto found = line_of.find(key);
    return found == line_of.end() ? file : found->second;
  };
  if (const toml::node* database = table.get("database")) {
    if (!database->is_table()) {
      return {std::nullopt, Where(file, database->source()) + ": [database] must be a table"};
    }
    for (const auto& [key, value] : *database->as_table()) {
      std::string* target = nullptr;
      const std::string_view name = key.str();
      if (name == "backend") target = &config.database.backend;
      if (name == "data_folder") target = &config.database.data_folder;
      if (name == "name") target = &config.database.name;
      if (name == "driver") target = &config.database.driver;
      if (name == "dialect") target = &config.database.dialect;
      if (name == "port") target = &config.database.port;
      if (name == "server") target = &config.database.server;
      if (name == "password_env") target = &config.database.password_env;
      if (name == "password_file") target = &config.database.password_file;
      if (name == "password") {
        return {std::nullopt, Where(file, value.source()) +
                                  ": database.password is not read from the file; name an "
                                  "environment variable (password_env) or an owner-only file "
                                  "(password_file)"};
      }
      if (target == nullptr) {
        return {std::nullopt,
                Where(file, value.source()) + ": unknown key database." + std::string(name)};
      }
      if (!value.is_string()) {
        return {std::nullopt,
                Where(file, value.source()) + ": database." + std::string(name) + " must be text"};
      }
      *target = value.as_string()->get();
      line_of[std::string(name)] = Where(file, value.source());
    }
  }
  if (const toml::node* dictionary = table.get("dictionary")) {
    if (!dictionary->is_table()) {
      return {std::nullopt, Where(file, dictionary->source()) + ": [dictionary] must be a table"};
    }
    for (const auto& [key, value] : *dictionary->as_table()) {
      const std::string_view name = key.str();
      if (name != "folder") {
        return {std::nullopt,
                Where(file, value.source()) + ": unknown key dictionary." + std::string(name)};
      }
      if (!value.is_string()) {
        return {std::nullopt, Where(file, value.source()) + ": dictionary.folder must be text"};
      }
      config.dictionary.folder = value.as_string()->get();
    }
  }
  const DatabaseConfig& database = config.database;
  if (database.backend != "sqlite" && database.backend != "odbc") {
    return {std::nullopt, at("backend") +
                              ": database.backend must be \"sqlite\" or \"odbc\", not \"" +
                              database.backend + "\""};
  }
  if (database.backend == "odbc" && database.driver.empty()) {
    return {std::nullopt, file + ": database.driver names the ODBC driver and is missing"};
  }
  if (database.dialect != "postgres" && database.dialect != "sqlserver") {
    return {std::nullopt, at("dialect") +
                              ": database.dialect must be \"postgres\" or \"sqlserver\", not \"" +
                              database.dialect + "\""};
  }
  return {config, ""};
}

std::string WordListFolder(const SiteConfig& config) {
  if (config.dictionary.folder.empty()) return "";
  std::filesystem::path folder(config.dictionary.folder);
  if (folder.is_relative()) folder = std::filesystem::path(config.site_folder) / folder;
  return folder.lexically_normal().string();
}

std::string SystemFolder(const std::string& site_folder) {
  if (const char* configured = std::getenv("VANTIQUERY_SYSTEM_FOLDER")) return configured;
  return site_folder + "/system";
}

SecretResult ReadDatabasePassword(const DatabaseConfig& database) {
  if (!database.password_env.empty()) {
    if (const char* value = std::getenv(database.password_env.c_str())) {
      return {std::string(value), ""};
    }
  }
  if (database.password_file.empty()) return {std::nullopt, ""};
  struct stat info {};
  if (::stat(database.password_file.c_str(), &info) != 0) {
    return {std::nullopt, "the password file " + database.password_file + " does not exist"};
  }
  if ((info.st_mode & 077) != 0) {
    return {std::nullopt, "the password file " + database.password_file +
                              " can be read by others than its owner (chmod 600 it)"};
  }
  if (!S_ISREG(info.st_mode)) {
    return {std::nullopt, "the password file " + database.password_file + " is not a file"};
  }
  std::ifstream in(database.password_file, std::ios::binary);
  std::stringstream content;
  if (!in) {
    return {std::nullopt, "the password file " + database.password_file + " cannot be read"};
  }
  content << in.rdbuf();
  std::string secret = content.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  return {secret, ""};
}

ConnectorResult MakeSqlConnector(const SiteConfig& config) {
  const DatabaseConfig& database = config.database;
  if (database.backend == "sqlite") {
    std::filesystem::path folder(database.data_folder);
    if (folder.is_relative()) folder = std::filesystem::path(config.site_folder) / folder;
    return {MakeSqliteConnector(
                SqliteSettings{folder.string(), KeywordTableSchema(SqlDialect::kSqlite)}),
            ""};
  }
  SecretResult password = ReadDatabasePassword(database);
  if (!password.error.empty()) return {nullptr, password.error};
  OdbcSettings settings;
  settings.driver = database.driver;
  settings.dialect =
      database.dialect == "sqlserver" ? SqlDialect::kSqlServer : SqlDialect::kPostgres;
  settings.password = password.secret;
  settings.port = database.port;
  settings.server = database.server;
  return {MakeOdbcConnector(std::move(settings)), ""};
}

}  // namespace vantiquery
