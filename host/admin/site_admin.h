// SiteAdmin: what the site's administrator pages keep between requests: the sessions (when
// an admin password is set), the password checks under way and the holds after failed
// logins.
//
// Thread-safety: everything here may be used from every request thread at once.

#ifndef VANTIQUERY_HOST_ADMIN_SITE_ADMIN_H_
#define VANTIQUERY_HOST_ADMIN_SITE_ADMIN_H_

#include <memory>
#include <optional>

#include "host/admin/admin_auth.h"
#include "host/admin/login_backoff.h"
#include "host/admin/password_checker.h"
#include "host/config/site_config.h"
#include "src/frame/result.h"

namespace vantiquery {

class SiteAdmin {
 public:
  // The administrator's state of the site `config` describes: with an admin password set,
  // its session key (made in the data folder when missing) and its sessions file. Fails,
  // saying which, when one of them cannot be read or made.
  static Result<std::unique_ptr<SiteAdmin>> Open(const SiteConfig& config);

  SiteAdmin(const SiteAdmin&) = delete;  // one per site, shared by its pages
  SiteAdmin& operator=(const SiteAdmin&) = delete;

  // The administrator's sessions; nothing when no admin password is set.
  const AdminSessions* sessions() const { return sessions_ ? &*sessions_ : nullptr; }
  // The admin login's password checks and its holds after failed logins.
  PasswordChecker& password_checker() { return password_checker_; }
  LoginBackoff& login_backoff() { return login_backoff_; }

 private:
  // Only Open makes one; make_unique needs a public constructor, this key keeps it Open's.
  class OpenKey {
    OpenKey() = default;
    friend class SiteAdmin;
  };

 public:
  explicit SiteAdmin(OpenKey);

 private:
  std::optional<AdminSessions> sessions_;
  PasswordChecker password_checker_;
  LoginBackoff login_backoff_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ADMIN_SITE_ADMIN_H_
