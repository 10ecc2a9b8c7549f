// Result<T>: a value, or the message of what failed instead.
//
// Outside the library's classes (the host, the command line, the configuration) a
// function that can fail returns a Result: on success the value, on failure a message
// that says what failed, with what input and where ("cannot read /srv/site/site.toml:
// permission denied"). Result<void> is a success that carries nothing.
//
//   Result<SiteConfig> loaded = LoadSiteConfig(folder);
//   if (!loaded) return Failure(loaded.error());
//   Use(*loaded);
//
// Thread-safety: a value; like any other, one object is not written from two threads.

#ifndef VANTIQUERY_FRAME_RESULT_H_
#define VANTIQUERY_FRAME_RESULT_H_

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vantiquery {

// What failed; converts to a Result of any type.
struct Failure {
  explicit Failure(std::string what) : message(std::move(what)) {}
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Failure failure)                                                // NOLINT: implicit
      : state_(std::in_place_index<1>, std::move(failure.message)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // What failed. REQUIRES: !ok().
  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;                                                             // success
  Result(Failure failure) : error_(std::move(failure.message)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  // What failed. REQUIRES: !ok().
  const std::string& error() const {
    assert(!ok());
    return error_;
  }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_RESULT_H_
