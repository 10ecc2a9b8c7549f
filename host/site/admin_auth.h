// The administrator's login: password hashes, sessions and the token against cross-site
// requests.
//
// The password is stored only as an Argon2id hash (libsodium's crypto_pwhash_str, with its
// own random salt and the cost in the string). A login gives a session cookie that the
// host can check without keeping state: "v1.<expiry>.<nonce>.<tag>", where the tag is a
// MAC under the site's session key over the expiry, the nonce and a fingerprint of the
// password hash; so every host process that shares the site folder (and so the key)
// accepts it, and setting a new password ends every session. Each session has a form
// token, a MAC of its nonce, that admin forms carry and that a cross-site form cannot
// know.
//
// Thread-safety: the functions are safe to call from several threads; VerifyPassword runs
// one verification at a time, so that a flood of logins cannot take all the memory the
// hash needs per attempt.

#ifndef VANTIQUERY_HOST_SITE_ADMIN_AUTH_H_
#define VANTIQUERY_HOST_SITE_ADMIN_AUTH_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/site/site_keys.h"
#include "src/frame/result.h"

namespace vantiquery {

// The hash to store for `password`, or nothing when libsodium cannot make one (out of
// memory). Each call draws a new salt, so two hashes of one password differ.
std::optional<std::string> HashAdminPassword(std::string_view password);

// Whether `password` matches `hash`. An empty or malformed hash matches nothing.
bool VerifyAdminPassword(const std::string& hash, std::string_view password);

struct AdminSession {
  std::string cookie;      // the cookie's value
  std::string form_token;  // what the session's forms carry
  std::chrono::system_clock::time_point expires;
};

class AdminSessions {
 public:
  // `password_hash`: the configured hash (its fingerprint binds the sessions to it).
  // `start_sodium`: nullptr for libsodium's own. Fails when libsodium cannot start: its
  // random numbers and MACs would not be safe to use.
  static Result<AdminSessions> Create(SiteKey key, const std::string& password_hash,
                                      std::chrono::minutes lifetime,
                                      SodiumStart start_sodium = nullptr);

  // A new session, valid from `now` for the configured lifetime.
  AdminSession Start(std::chrono::system_clock::time_point now) const;
  // The session of a cookie value, or nothing when the cookie is malformed, forged,
  // expired at `now`, or made for another password.
  std::optional<AdminSession> Find(std::string_view cookie,
                                   std::chrono::system_clock::time_point now) const;
  // Whether `token` is the form token of `session` (compared in constant time).
  bool FormTokenMatches(const AdminSession& session, std::string_view token) const;

 private:
  AdminSessions(SiteKey key, std::string password_fingerprint, std::chrono::minutes lifetime)
      : key_(key), password_fingerprint_(std::move(password_fingerprint)), lifetime_(lifetime) {}

  std::string Tag(std::string_view message) const;

  SiteKey key_;
  std::string password_fingerprint_;
  std::chrono::minutes lifetime_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_ADMIN_AUTH_H_
