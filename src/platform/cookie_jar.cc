#include "src/platform/cookie_jar.h"

#include <algorithm>
#include <utility>

namespace vantiquery {

std::vector<std::string> CookieJar::Lines() const {
  MutexLock lock(mutex_);
  return lines_;
}

void CookieJar::Keep(std::vector<std::string> lines) {
  std::erase_if(lines, [](const std::string& line) { return line.size() > kMaxLineBytes; });
  // The newest are kept: from the end back, as many as the bounds allow.
  size_t bytes = 0;
  size_t first = lines.size();
  while (first > 0 && lines.size() - first < kMaxCookies &&
         bytes + lines[first - 1].size() <= kMaxBytes) {
    bytes += lines[--first].size();
  }
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
  MutexLock lock(mutex_);
  lines_ = std::move(lines);
}

}  // namespace vantiquery
