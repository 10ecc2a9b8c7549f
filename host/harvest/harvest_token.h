// The harvest token: what the server gives a browser whose search it harvests (or lets
// join a harvest in flight), and what the pages that report on a harvest ask for.
//
// A token names a keyword code and when it ends: the site's signed token
// (host/admin/signed_token.h) of the code, bound to harvests, under the site's harvest key. Only
// the server can make one; every host that shares the site folder (and so the key) accepts it. The
// pages that show a harvest's progress and its result (download.asp, polymerizer.asp) act for a
// browser that holds a valid token of the keyword's code, and for nobody else: another site's page
// cannot make a visitor's browser use them.
//
// The search page hands the token over as a cookie of the code's own name, so the
// harvest frames the library writes (whose addresses are fixed) carry it, and in the
// address of the aggregation page.
//
// Thread-safety: safe to share between threads.

#ifndef VANTIQUERY_HOST_HARVEST_HARVEST_TOKEN_H_
#define VANTIQUERY_HOST_HARVEST_HARVEST_TOKEN_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/admin/site_keys.h"

namespace vantiquery {

class HarvestTokens {
 public:
  explicit HarvestTokens(SiteKey key) : key_(key) {}

  // A token of `code` that is valid until `expires`.
  std::string Issue(std::u16string_view code, std::chrono::system_clock::time_point expires) const;

  // Whether `token` is one this site made for `code` and still valid at `now`.
  bool Verify(std::string_view token, std::u16string_view code,
              std::chrono::system_clock::time_point now) const;

 private:
  SiteKey key_;
};

// The name of the cookie that carries the token of `code`: "vq_harvest_" + the code.
std::string HarvestCookieName(std::u16string_view code);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HARVEST_TOKEN_H_
