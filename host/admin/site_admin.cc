#include "host/admin/site_admin.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "host/admin/admin_session_file.h"
#include "host/admin/site_keys.h"
#include "host/config/site_paths.h"

namespace vantiquery {
namespace {

// Admin password checks at once: two administrators may log in together, and a flood of
// logins takes two threads and twice the hash's memory at most.
constexpr size_t kPasswordCheckPlaces = 2;

}  // namespace

SiteAdmin::SiteAdmin(OpenKey) : password_checker_(kPasswordCheckPlaces, VerifyAdminPassword) {}

Result<std::unique_ptr<SiteAdmin>> SiteAdmin::Open(const SiteConfig& config) {
  auto admin = std::make_unique<SiteAdmin>(OpenKey());
  if (config.admin.password_hash.empty()) return admin;
  const std::string data_folder = SitePath(config, config.database.data_folder);
  std::error_code error;
  std::filesystem::create_directories(data_folder, error);
  if (error) return Failure("cannot make the folder " + data_folder + ": " + error.message());
  Result<SiteKey> key = LoadOrCreateSiteKey(data_folder + "/admin-session.key");
  if (!key) return Failure("the admin session key: " + key.error());
  Result<AdminSessions> sessions = AdminSessions::Create(
      *key, config.admin.password_hash, std::chrono::minutes(config.admin.session_minutes),
      AdminSessionFilePath(data_folder));
  if (!sessions) return Failure(sessions.error());
  admin->sessions_.emplace(std::move(*sessions));
  return admin;
}

}  // namespace vantiquery
