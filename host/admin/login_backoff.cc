#include "host/admin/login_backoff.h"

#include <algorithm>
#include <utility>

namespace vantiquery {
namespace {

// `left` in whole seconds, rounded up, so that a client told to come back then finds the
// hold over.
std::chrono::seconds WholeSeconds(std::chrono::steady_clock::duration left) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
  return std::max(seconds, std::chrono::seconds(1));
}

}  // namespace

LoginBackoff::LoginBackoff(LoginBackoffRules rules) : rules_(std::move(rules)) {}

std::optional<LoginHold> LoginBackoff::HoldOn(const std::string& client,
                                              Clock::time_point now) const {
  MutexLock lock(mutex_);
  std::optional<LoginHold> hold;
  if (site_.held_until > now) hold = LoginHold{true, WholeSeconds(site_.held_until - now)};
  const auto found = clients_.find(client);
  if (found != clients_.end() && found->second.count.held_until > now) {
    const std::chrono::seconds left = WholeSeconds(found->second.count.held_until - now);
    if (!hold || left > hold->left) hold = LoginHold{false, left};
  }
  return hold;
}

std::optional<std::chrono::seconds> LoginBackoff::Fail(Count& count, const BackoffRule& rule,
                                                       Clock::time_point now) {
  // A count starts again once it has been quiet, its hold over, for the longest wait: a
  // client that fails again as soon as its hold ends stays at the longest.
  if (count.failures > 0 &&
      now - std::max(count.last_failure, count.held_until) >= rule.longest_wait) {
    count = Count();
  }
  ++count.failures;
  count.last_failure = now;
  if (count.failures < rule.free_failures) return std::nullopt;
  // Doubled for each failure beyond the free ones; the shift is capped before it could
  // overflow.
  const int doublings = std::min(count.failures - rule.free_failures, 30);
  const std::chrono::seconds wait =
      std::min(rule.first_wait * (int64_t{1} << doublings), rule.longest_wait);
  count.held_until = now + wait;
  return wait;
}

std::vector<LoginLockout> LoginBackoff::CountFailure(const std::string& client,
                                                     Clock::time_point now) {
  MutexLock lock(mutex_);
  std::vector<LoginLockout> started;
  auto found = clients_.find(client);
  if (found == clients_.end()) {
    if (clients_.size() >= rules_.max_clients && !by_last_failure_.empty()) {
      clients_.erase(by_last_failure_.front());
      by_last_failure_.pop_front();
    }
    by_last_failure_.push_back(client);
    found = clients_.emplace(client, ClientCount{Count(), std::prev(by_last_failure_.end())}).first;
  } else {
    by_last_failure_.splice(by_last_failure_.end(), by_last_failure_, found->second.place);
  }
  if (const std::optional<std::chrono::seconds> wait =
          Fail(found->second.count, rules_.client, now)) {
    started.push_back(LoginLockout{false, found->second.count.failures, *wait});
  }
  if (const std::optional<std::chrono::seconds> wait = Fail(site_, rules_.site, now)) {
    started.push_back(LoginLockout{true, site_.failures, *wait});
  }
  return started;
}

void LoginBackoff::CountSuccess(const std::string& client) {
  MutexLock lock(mutex_);
  const auto found = clients_.find(client);
  if (found == clients_.end()) return;
  by_last_failure_.erase(found->second.place);
  clients_.erase(found);
}

size_t LoginBackoff::clients() const {
  MutexLock lock(mutex_);
  return clients_.size();
}

}  // namespace vantiquery
