// Matchers for code that fails with a ScriptError.
//
//   EXPECT_THAT([&] { Call(...); }, ThrowsScriptError(kTypeMismatch));
//   EXPECT_THAT([&] { Call(...); }, ThrowsScriptError(5, HasSubstr("end marker")));
//   EXPECT_THAT([&] { Call(...); },
//               ThrowsScriptError(5, HasSubstr("pattern")).Where("RegExp.Execute"));
//   EXPECT_THAT([&] { Open(...); },
//               ThrowsScriptError(kProviderError).What(Not(HasSubstr("secret"))));
//
// A failure prints what was thrown instead: the error's number, where and description,
// another exception's message, or that nothing was thrown.

#ifndef VANTIQUERY_TESTS_FAKES_SCRIPT_ERROR_MATCHERS_H_
#define VANTIQUERY_TESTS_FAKES_SCRIPT_ERROR_MATCHERS_H_

#include <gmock/gmock.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "src/frame/script_error.h"

namespace vantiquery {

class ThrowsScriptErrorMatcher {
 public:
  using is_gtest_matcher = void;

  ThrowsScriptErrorMatcher(int32_t number, testing::Matcher<const std::string&> description)
      : number_(number), description_(std::move(description)) {}

  // The same matcher that also requires where() to match `where`.
  ThrowsScriptErrorMatcher Where(testing::Matcher<const std::string&> where) const {
    ThrowsScriptErrorMatcher matcher = *this;
    matcher.where_ = std::move(where);
    return matcher;
  }

  // The same matcher that also requires the whole message, what() ("where: description
  // (error N)"), to match `what`.
  ThrowsScriptErrorMatcher What(testing::Matcher<const std::string&> what) const {
    ThrowsScriptErrorMatcher matcher = *this;
    matcher.what_ = std::move(what);
    return matcher;
  }

  bool MatchAndExplain(const std::function<void()>& action,
                       testing::MatchResultListener* listener) const {
    try {
      action();
    } catch (const ScriptError& error) {
      *listener << "threw error " << error.number() << " at " << error.where() << ": "
                << error.description();
      if (error.number() != number_) return false;
      return Explained("description", &description_, error.description(), listener) &&
             Explained("where", where_ ? &*where_ : nullptr, error.where(), listener) &&
             Explained("message", what_ ? &*what_ : nullptr, error.what(), listener);
    } catch (const std::exception& error) {
      *listener << "threw a foreign exception: " << error.what();
      return false;
    }
    *listener << "threw nothing";
    return false;
  }

  void DescribeTo(std::ostream* os) const {
    *os << "throws ScriptError " << number_;
    DescribeParts(os);
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "does not throw ScriptError " << number_;
    DescribeParts(os);
  }

 private:
  // Whether `value` matches `matcher` (anything when null); on a mismatch says which part
  // failed and why.
  static bool Explained(const char* part, const testing::Matcher<const std::string&>* matcher,
                        const std::string& value, testing::MatchResultListener* listener) {
    if (matcher == nullptr) return true;
    testing::StringMatchResultListener inner;
    if (matcher->MatchAndExplain(value, &inner)) return true;
    *listener << "; its " << part << " does not match";
    if (!inner.str().empty()) *listener << " (" << inner.str() << ")";
    return false;
  }

  void DescribeParts(std::ostream* os) const {
    *os << " whose description ";
    description_.DescribeTo(os);
    if (where_) {
      *os << ", whose where ";
      where_->DescribeTo(os);
    }
    if (what_) {
      *os << ", whose message ";
      what_->DescribeTo(os);
    }
  }

  int32_t number_;
  testing::Matcher<const std::string&> description_;
  std::optional<testing::Matcher<const std::string&>> where_;  // anything when empty
  std::optional<testing::Matcher<const std::string&>> what_;   // anything when empty
};

// Matches a callable that throws ScriptError `number` with a description that matches
// `description` (anything when left out). Where() and What() add checks of the other parts.
inline ThrowsScriptErrorMatcher ThrowsScriptError(
    int32_t number, testing::Matcher<const std::string&> description = testing::_) {
  return ThrowsScriptErrorMatcher(number, std::move(description));
}

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_SCRIPT_ERROR_MATCHERS_H_
