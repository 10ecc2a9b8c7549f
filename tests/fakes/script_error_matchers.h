// Matchers for code that fails with a ScriptError.
//
//   EXPECT_THAT([&] { Call(...); }, ThrowsScriptError(kTypeMismatch));
//   EXPECT_THAT([&] { Call(...); }, ThrowsScriptError(5, HasSubstr("end marker")));
//
// A failure prints what was thrown instead: the error's number and description, another
// exception's message, or that nothing was thrown.

#ifndef VANTIQUERY_TESTS_FAKES_SCRIPT_ERROR_MATCHERS_H_
#define VANTIQUERY_TESTS_FAKES_SCRIPT_ERROR_MATCHERS_H_

#include <gmock/gmock.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <string>

#include "src/frame/script_error.h"

namespace vantiquery {

class ThrowsScriptErrorMatcher {
 public:
  using is_gtest_matcher = void;

  ThrowsScriptErrorMatcher(int32_t number, testing::Matcher<const std::string&> description)
      : number_(number), description_(std::move(description)) {}

  bool MatchAndExplain(const std::function<void()>& action,
                       testing::MatchResultListener* listener) const {
    try {
      action();
    } catch (const ScriptError& error) {
      *listener << "threw error " << error.number() << " at " << error.where() << ": "
                << error.description();
      if (error.number() != number_) return false;
      testing::StringMatchResultListener inner;
      if (!description_.MatchAndExplain(error.description(), &inner)) {
        *listener << " " << inner.str();
        return false;
      }
      return true;
    } catch (const std::exception& error) {
      *listener << "threw a foreign exception: " << error.what();
      return false;
    }
    *listener << "threw nothing";
    return false;
  }

  void DescribeTo(std::ostream* os) const {
    *os << "throws ScriptError " << number_ << " whose description ";
    description_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "does not throw ScriptError " << number_ << " whose description ";
    description_.DescribeTo(os);
  }

 private:
  int32_t number_;
  testing::Matcher<const std::string&> description_;
};

// Matches a callable that throws ScriptError `number` with a description that matches
// `description` (anything when left out).
inline testing::Matcher<const std::function<void()>&> ThrowsScriptError(
    int32_t number, testing::Matcher<const std::string&> description = testing::_) {
  return ThrowsScriptErrorMatcher(number, std::move(description));
}

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_SCRIPT_ERROR_MATCHERS_H_
