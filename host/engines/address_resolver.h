// The addresses an engine links through (its own redirect pages) resolved to the pages
// they lead to, so that a page two engines found, one of them through such an address,
// is merged into one result.
//
// An address is fetched through the site's clients (the destination policy of the
// engine's own fetch applies): the HTTP redirects the client follows, then a
// <meta http-equiv="refresh"> or a script's location.replace("…") / window.location = "…"
// in the page it lands on, give the target. What is found is remembered for a while; an
// address that cannot be resolved in time keeps its redirect form.
//
// Thread-safety: a resolver is safe to share between threads.

#ifndef VANTIQUERY_HOST_ENGINES_ADDRESS_RESOLVER_H_
#define VANTIQUERY_HOST_ENGINES_ADDRESS_RESOLVER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/frame/host_services.h"
#include "src/frame/mutex.h"
#include "src/frame/script_value.h"
#include "src/frame/sql_services.h"
#include "src/frame/web_services.h"

namespace vantiquery {

// The address a redirect page names: in a <meta http-equiv="refresh"> or a script's
// location.replace("…"), location.href = "…" or location = "…", made absolute against
// `base` (the page's own address). Nothing when the page names none, or names one that is
// not an http or https address.
std::optional<std::u16string> RedirectTargetInPage(std::u16string_view page,
                                                   std::u16string_view base);

// Where the hosts of a site keep what they resolved (host/store/resolved_table.h).
struct ResolvedStore {
  // Opens the store; called only when an address is not in memory. None, or one that
  // gives nothing or throws: this host's memory only.
  std::function<std::unique_ptr<SqlConnection>()> open;
  DateTime now;          // the server's local time
  double keep_days = 0;  // how long a resolution holds
};

class AddressResolver {
 public:
  using Clock = std::chrono::steady_clock;

  // Remembers what it resolved for `keep_for`, at most `capacity` addresses.
  explicit AddressResolver(std::chrono::seconds keep_for, size_t capacity = 10000);

  // Replaces each address of `urls` that `pattern` matches by the page it leads to, as far
  // as that can be had: from memory, else from `store`, else fetched through clients of
  // `make_client` (called on this thread, once for each fetch running at once), at most
  // `at_once` at a time and each within `time_limit`, and then recorded in both. The
  // others stay as they are. A store that fails is done without.
  void Resolve(std::vector<std::u16string>& urls, const Regex& pattern, size_t at_once,
               std::chrono::milliseconds time_limit,
               const std::function<std::shared_ptr<HttpClient>()>& make_client,
               const ResolvedStore& store = {});

 private:
  struct Remembered {
    std::u16string target;
    Clock::time_point until;
  };
  std::optional<std::u16string> Recall(const std::u16string& url, Clock::time_point now);
  void Remember(const std::u16string& url, const std::u16string& target, Clock::time_point now);

  const std::chrono::seconds keep_for_;
  const size_t capacity_;
  Mutex mutex_;
  std::unordered_map<std::u16string, Remembered> remembered_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENGINES_ADDRESS_RESOLVER_H_
