// PasswordChecker: the administrator's password checks, a few at a time.
//
// An Argon2id check takes tens of milliseconds of a core and the memory the hash was made
// with (64 MiB). A login takes one of a few places and runs its own check on its own
// thread; when every place is taken it is refused at once (the login page answers 503
// with Retry-After) instead of waiting behind the checks of others. So a flood of logins
// holds at most `places` of the server's threads, each only for its own check, and at
// most `places` times the hash's memory; every other login is answered at once, and the
// pages that wait on the network keep their threads.
//
//   std::optional<PasswordChecker::Place> place = checker.TryTake();
//   if (!place) return Busy();
//   const bool right = place->Check(hash, password);
//
// Thread-safety: safe to call from any thread; a Place belongs to the thread that took it.

#ifndef VANTIQUERY_HOST_ADMIN_PASSWORD_CHECKER_H_
#define VANTIQUERY_HOST_ADMIN_PASSWORD_CHECKER_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/frame/mutex.h"

namespace vantiquery {

class PasswordChecker {
 public:
  // How a check is made: whether `password` matches `hash`.
  using Verify = std::function<bool(const std::string& hash, std::string_view password)>;

  // One place taken, for one check; given back when it is destroyed.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;  // given back once
    Place& operator=(const Place&) = delete;
    ~Place();

    // Whether `password` matches `hash`, checked on the calling thread.
    bool Check(const std::string& hash, std::string_view password) const;

   private:
    friend class PasswordChecker;
    explicit Place(PasswordChecker* checker) : checker_(checker) {}
    PasswordChecker* checker_;  // null once moved from
  };

  // At most `places` checks at once, each made by `verify`. REQUIRES: places >= 1.
  explicit PasswordChecker(size_t places, Verify verify);

  PasswordChecker(const PasswordChecker&) = delete;  // the places handed out point to it
  PasswordChecker& operator=(const PasswordChecker&) = delete;

  // A place for one check, or nothing, at once, when every place is taken.
  // REQUIRES: the checker outlives the place.
  std::optional<Place> TryTake() EXCLUDES(mutex_);

  // How many places are taken now.
  size_t taken() const EXCLUDES(mutex_);

 private:
  void GiveBack() EXCLUDES(mutex_);

  const size_t places_;
  const Verify verify_;
  mutable Mutex mutex_;
  size_t taken_ GUARDED_BY(mutex_) = 0;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ADMIN_PASSWORD_CHECKER_H_
