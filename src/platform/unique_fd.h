// UniqueFd: an open file descriptor, closed when it goes out of scope.
//
// Thread-safety: none; one owner.

#ifndef VANTIQUERY_SRC_PLATFORM_UNIQUE_FD_H_
#define VANTIQUERY_SRC_PLATFORM_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace vantiquery {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;  // one owner closes the descriptor
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and returns close()'s result, for a writer that must know its data went
  // out. The descriptor is released whatever the result.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_UNIQUE_FD_H_
