#include "host/admin/password_checker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/gate.h"

namespace vantiquery {
namespace {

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
  Gate gate;  // holds each check until the test opens it
  PasswordChecker checker(2, [&gate](const std::string& hash, std::string_view password) {
    gate.Pass();
    return hash == "hash of " + std::string(password);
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
  EXPECT_TRUE(gate.WaitUntilHeld(2));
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
