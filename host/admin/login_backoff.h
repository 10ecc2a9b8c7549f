// LoginBackoff: how long the admin login holds a client back after failed logins.
//
// Failures are counted per client (its address, as host/server/client_address.h finds
// it) and for the whole site. Each count may reach `free_failures`; the failure that
// reaches it, and each one after, holds back for `first_wait`, doubled for each failure
// beyond it, up to `longest_wait`: for a client with the default rules, 30 s after the
// fifth failure, 60 s after the sixth, and so on to an hour. While a client is held
// back, or the whole site is, its logins are refused before any password check, so the
// right password does not end a hold either. A login that succeeds clears its client's
// count (never the site's); a count starts again once `longest_wait` passed without a
// failure after its last failure and its hold.
//
// The site's count holds back guessing spread over many addresses; while it holds, no
// one can log in, the administrator included. The per-client table keeps at most
// `max_clients` clients: the one whose last failure is oldest gives its place to a new
// one.
//
// The counts live in the host's memory; each host of a site counts its own logins.
//
// Thread-safety: safe to call from any thread.

#ifndef VANTIQUERY_HOST_ADMIN_LOGIN_BACKOFF_H_
#define VANTIQUERY_HOST_ADMIN_LOGIN_BACKOFF_H_

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/frame/mutex.h"

namespace vantiquery {

struct BackoffRule {
  int free_failures = 5;
  std::chrono::seconds first_wait{30};
  std::chrono::seconds longest_wait{3600};
};

struct LoginBackoffRules {
  BackoffRule client;                                                         // per address
  BackoffRule site{20, std::chrono::seconds(10), std::chrono::seconds(600)};  // all addresses
  size_t max_clients = 4096;
};

// A hold that refuses a login.
struct LoginHold {
  bool whole_site = false;      // the site's hold, not the client's own
  std::chrono::seconds left{};  // rounded up; at least 1
};

// A hold that a failure started, for the site's log.
struct LoginLockout {
  bool whole_site = false;
  int failures = 0;  // the count that started it
  std::chrono::seconds length{};
};

class LoginBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginBackoff(LoginBackoffRules rules = {});

  LoginBackoff(const LoginBackoff&) = delete;  // one count per site
  LoginBackoff& operator=(const LoginBackoff&) = delete;

  // The hold on `client` at `now` (the site's when both hold, the longer one); nothing
  // when it may log in.
  std::optional<LoginHold> HoldOn(const std::string& client, Clock::time_point now) const
      EXCLUDES(mutex_);

  // Counts a failed login of `client` at `now`; returns the holds it started (the
  // client's, the site's, both or none).
  std::vector<LoginLockout> CountFailure(const std::string& client, Clock::time_point now)
      EXCLUDES(mutex_);

  // A login of `client` succeeded: its count starts again.
  void CountSuccess(const std::string& client) EXCLUDES(mutex_);

  // How many clients the table holds now.
  size_t clients() const EXCLUDES(mutex_);

 private:
  struct Count {
    int failures = 0;
    Clock::time_point last_failure{};
    Clock::time_point held_until{};
  };
  struct ClientCount {
    Count count;
    std::list<std::string>::iterator place;  // in by_last_failure_
  };

  // Counts a failure in `count` under `rule`; the hold it started, if any.
  static std::optional<std::chrono::seconds> Fail(Count& count, const BackoffRule& rule,
                                                  Clock::time_point now);

  const LoginBackoffRules rules_;
  mutable Mutex mutex_;
  Count site_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, ClientCount> clients_ GUARDED_BY(mutex_);
  // The clients, the one whose last failure is oldest first.
  std::list<std::string> by_last_failure_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ADMIN_LOGIN_BACKOFF_H_
