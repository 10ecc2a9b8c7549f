#include "host/site/password_checker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/frame/mutex.h"

namespace vantiquery {
namespace {

// A check that holds its thread until the test opens the gate, and counts the checks
// inside it.
class GatedCheck {
 public:
  bool Verify(const std::string& hash, std::string_view password) {
    MutexLock lock(mutex_);
    ++inside_;
    changed_.SignalAll();
    while (!open_) changed_.Wait();
    --inside_;
    return hash == "hash of " + std::string(password);
  }
  void WaitUntilInside(int count) {
    MutexLock lock(mutex_);
    while (inside_ < count) changed_.Wait();
  }
  void Open() {
    MutexLock lock(mutex_);
    open_ = true;
    changed_.SignalAll();
  }

 private:
  Mutex mutex_;
  CondVar changed_{mutex_};
  int inside_ GUARDED_BY(mutex_) = 0;
  bool open_ GUARDED_BY(mutex_) = false;
};

TEST(PasswordCheckerTest, ChecksThroughItsVerifyAndGivesThePlaceBack) {
  PasswordChecker checker(1, [](const std::string& hash, std::string_view password) {
    return hash == "hash of " + std::string(password);
  });
  const struct {
    const char* password;
    bool matches;
  } cases[] = {{"secret", true}, {"Secret", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    std::optional<PasswordChecker::Place> place = checker.TryTake();
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(checker.taken(), 1u);
    EXPECT_EQ(place->Check("hash of secret", c.password), c.matches);
    place.reset();
    EXPECT_EQ(checker.taken(), 0u);
  }
}

// With every place taken by a check in progress, another login is refused at once rather
// than waiting behind them; once a check ends its place serves the next one.
TEST(PasswordCheckerTest, RefusesAtOnceWhenEveryPlaceIsChecking) {
  GatedCheck gate;
  PasswordChecker checker(2, [&gate](const std::string& hash, std::string_view password) {
    return gate.Verify(hash, password);
  });
  std::vector<std::thread> checks;
  std::vector<int> results(2, -1);
  for (size_t i = 0; i < 2; ++i) {
    std::optional<PasswordChecker::Place> place = checker.TryTake();
    ASSERT_TRUE(place.has_value());
    checks.emplace_back([&results, i, place = std::move(*place)] {
      results[i] = place.Check("hash of secret", i == 0 ? "secret" : "wrong") ? 1 : 0;
    });
  }
  gate.WaitUntilInside(2);
  for (int attempt = 0; attempt < 50; ++attempt) {
    EXPECT_FALSE(checker.TryTake().has_value());
  }
  EXPECT_EQ(checker.taken(), 2u);

  gate.Open();
  for (std::thread& check : checks) check.join();
  EXPECT_EQ(results, (std::vector<int>{1, 0}));
  EXPECT_EQ(checker.taken(), 0u);
  std::optional<PasswordChecker::Place> next = checker.TryTake();
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->Check("hash of secret", "secret"));
}

}  // namespace
}  // namespace vantiquery
