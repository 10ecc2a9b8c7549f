// LeaseStore: the keyword store's leases on keyword codes, as this host takes, gives back
// and waits for them, so that hosts sharing the store harvest a keyword once (the table
// KeywordHarvest, host/store/harvest_table.h).
//
// A failing store is the site's fault, recorded; it never keeps a search from being
// answered: a lease that cannot be taken is no lease (the harvest goes on without one),
// one that cannot be looked at is free.
//
// Thread-safety: safe to call from every thread at once.

#ifndef VANTIQUERY_HOST_HARVEST_LEASE_STORE_H_
#define VANTIQUERY_HOST_HARVEST_LEASE_STORE_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/env.h"
#include "host/site/site.h"

namespace vantiquery {

class LeaseStore {
 public:
  // REQUIRES: `site` outlives the object.
  explicit LeaseStore(Site& site) : site_(site) {}

  // Takes the lease of `code` for a new holder, for `lasts`. The holder's name; "" when
  // the store failed (recorded); nothing when another host holds the lease.
  std::optional<std::u16string> Take(const std::u16string& code, std::chrono::seconds lasts);

  // Gives `holder`'s lease of `code` back; nothing for the holder "". A failure is
  // recorded: the lease's time runs out by itself.
  void Release(const std::u16string& code, const std::u16string& holder);

  // Waits until no host holds the lease of `code`, or `until`. Whether it is free.
  bool WaitUntilFree(std::u16string_view code, SteadyTime until);

 private:
  Site& site_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_LEASE_STORE_H_
