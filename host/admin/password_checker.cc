/*
 * Counts checks under way with a mutex-guarded counter that TryTake raises and the destruction of
 * a Place lowers. The lock covers only the count, so the slow checks run side by side.
 */
#include "host/admin/password_checker.h"

#include <utility>

namespace vantiquery {

// Emptying `other` leaves one owner of the place: the moved-from object's destructor sees null and
// `taken_` drops once.
PasswordChecker::Place::Place(Place&& other) noexcept
    : checker_(std::exchange(other.checker_, nullptr)) {}

PasswordChecker::Place::~Place() {
  if (checker_ != nullptr) checker_->GiveBack();
}

bool PasswordChecker::Place::Check(const std::string& hash, std::string_view password) const {
  return checker_ != nullptr && checker_->verify_(hash, password);
}

PasswordChecker::PasswordChecker(size_t places, Verify verify)
    : places_(places), verify_(std::move(verify)) {}

std::optional<PasswordChecker::Place> PasswordChecker::TryTake() {
  MutexLock lock(mutex_);
  if (taken_ >= places_) return std::nullopt;
  ++taken_;
  return Place(this);
}

size_t PasswordChecker::taken() const {
  MutexLock lock(mutex_);
  return taken_;
}

void PasswordChecker::GiveBack() {
  MutexLock lock(mutex_);
  --taken_;
}

}  // namespace vantiquery
