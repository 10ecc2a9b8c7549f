// CookieJar: the cookies servers set, kept in memory and sent back to them, as a returning
// browser does, for an engine that expects it.
//
// The HTTP client lets libcurl's cookie engine match them to each address of an exchange
// (its domain, path, expiry and Secure rules) and keeps here what the engine knows after
// each exchange, in libcurl's line form. The jar is bounded: a line longer than
// kMaxLineBytes is not kept, and past kMaxCookies or kMaxBytes the oldest lines go first.
// What a jar holds is the site's session with an engine: it is never logged.
//
// Thread-safety: safe to share between threads; of two exchanges at once, the one that
// ends last leaves its cookies.

#ifndef VANTIQUERY_PLATFORM_COOKIE_JAR_H_
#define VANTIQUERY_PLATFORM_COOKIE_JAR_H_

#include <cstddef>
#include <string>
#include <vector>

#include "src/frame/mutex.h"

namespace vantiquery {

class CookieJar {
 public:
  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr size_t kMaxCookies = 50;
  static constexpr size_t kMaxBytes = 16384;

  // The cookies kept, in libcurl's line form, the oldest first.
  std::vector<std::string> Lines() const EXCLUDES(mutex_);

  // Keeps `lines` (what an exchange left) in place of what was kept, within the bounds.
  void Keep(std::vector<std::string> lines) EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_COOKIE_JAR_H_
