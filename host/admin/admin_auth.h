// The administrator's login: password hashes, sessions and the token against cross-site
// requests.
//
// The password is stored only as an Argon2id hash (libsodium's crypto_pwhash_str, with its
// own random salt and the cost in the string). A login gives a session cookie
// "v1.<expiry>.<id>.<tag>": the id is 16 random bytes, and the tag a MAC under the site's
// session key over the expiry, the id, a fingerprint of the password hash and the epoch of
// the site's admin sessions (admin_session_file.h). Every host process that shares the
// site folder (and so the key and the session file) accepts it, until
//   - it expires (session_minutes after the login);
//   - its session is logged out: the id is listed as ended in the session file until the
//     expiry, so every copy of the cookie is refused on every host;
//   - `vantiquery admin-password` writes a new epoch, which ends every session (and a
//     host started with the new password's hash accepts no cookie made for the old one).
// The state a check needs is the key, the hash and the session file, read again only when
// it changed. Each session has a form token, a MAC of its id, that admin forms carry and
// that a cross-site form cannot know.
//
// Thread-safety: the functions are safe to call from several threads. VerifyAdminPassword
// takes the memory the hash was made with (64 MiB for the interactive cost) for each call:
// callers bound how many run at once (password_checker.h).

#ifndef VANTIQUERY_HOST_ADMIN_ADMIN_AUTH_H_
#define VANTIQUERY_HOST_ADMIN_ADMIN_AUTH_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/admin/admin_session_file.h"
#include "host/admin/signed_token.h"
#include "host/admin/site_keys.h"
#include "src/frame/result.h"

namespace vantiquery {

// The hash to store for `password`, or nothing when libsodium cannot make one (out of
// memory). Each call draws a new salt, so two hashes of one password differ.
std::optional<std::string> HashAdminPassword(std::string_view password);

// Whether `password` matches `hash`. An empty or malformed hash matches nothing.
// REQUIRES: the caller bounds how many run at once (see above).
bool VerifyAdminPassword(const std::string& hash, std::string_view password);

struct AdminSession {
  std::string id;          // 32 hexadecimal digits, the same in every copy of the cookie
  std::string cookie;      // the cookie's value
  std::string form_token;  // what the session's forms carry
  std::chrono::system_clock::time_point expires;
};

class AdminSessions {
 public:
  // `password_hash`: the configured hash (its fingerprint binds the sessions to it).
  // `session_file`: the site's admin session file, made with a first epoch when there is
  // none. `start_sodium`: nullptr for libsodium's own. Fails when libsodium cannot start
  // (its random numbers and MACs would not be safe to use) or the session file cannot be
  // made.
  static Result<AdminSessions> Create(SiteKey key, const std::string& password_hash,
                                      std::chrono::minutes lifetime, std::string session_file,
                                      SodiumStart start_sodium = nullptr);

  // A new session, valid from `now` for the configured lifetime, under the current epoch.
  // Fails, naming the file, when the session file cannot be read.
  Result<AdminSession> Start(std::chrono::system_clock::time_point now) const;
  // The session of a cookie value; nothing when the cookie is malformed, forged, expired at
  // `now`, made for another password or under another epoch, or its session ended. Fails,
  // naming the file, when the session file cannot be read: no session is accepted then.
  Result<std::optional<AdminSession>> Find(std::string_view cookie,
                                           std::chrono::system_clock::time_point now) const;
  // Ends `session` for every copy of its cookie on every host. Fails, naming the file,
  // when the session file cannot be written; the session then goes on.
  Result<void> End(const AdminSession& session, std::chrono::system_clock::time_point now) const;
  // Whether `token` is the form token of `session` (compared in constant time).
  bool FormTokenMatches(const AdminSession& session, std::string_view token) const;

 private:
  AdminSessions(SiteKey key, std::string password_fingerprint, std::chrono::minutes lifetime,
                std::unique_ptr<AdminSessionFile> file)
      : key_(key),
        password_fingerprint_(std::move(password_fingerprint)),
        lifetime_(lifetime),
        file_(std::move(file)) {}

  // What a session cookie's tag binds: the password's fingerprint and the sessions' epoch.
  TokenBinding CookieBinding(std::string_view epoch) const;

  SiteKey key_;
  std::string password_fingerprint_;
  std::chrono::minutes lifetime_;
  std::unique_ptr<AdminSessionFile> file_;  // never null
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ADMIN_ADMIN_AUTH_H_
