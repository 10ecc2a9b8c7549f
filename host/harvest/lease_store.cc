/*
 * Takes, returns and waits for leases that live in the site's store, not in this object. Each
 * operation opens its own connection, so only the holder name links them: what Take returns has to
 * reach Release. WaitUntilFree takes nothing, so after a true the caller still needs Take and can
 * lose to another host.
 */
#include "host/harvest/lease_store.h"

#include <memory>
#include <thread>

#include "host/admin/site_keys.h"
#include "host/harvest/harvest_decision.h"
#include "host/store/harvest_table.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// How often a search waiting for another host's harvest looks at the lease.
constexpr auto kLeasePoll = std::chrono::milliseconds(200);

}  // namespace

std::optional<std::u16string> LeaseStore::Take(const std::u16string& code,
                                               std::chrono::seconds lasts) {
  const std::u16string holder = Utf8ToUtf16(RandomHex(16));
  try {
    std::unique_ptr<SqlConnection> store = site_.OpenStore();
    const DateTime now = site_.Now();
    // A negative number of days counts forward, so the time passed here lies after now: 43200
    // seconds is -0.5 days and gives now plus twelve hours.
    if (!TakeHarvestLease(*store, code, holder, now,
                          DaysBefore(now, -static_cast<double>(lasts.count()) / kSecondsPerDay))) {
      return std::nullopt;
    }
    return holder;
  } catch (const ScriptError& error) {
    RecordSiteFault(site_, std::string("the harvest lease in the keyword store: ") + error.what());
    return std::u16string();
  }
}

void LeaseStore::Release(const std::u16string& code, const std::u16string& holder) {
  if (holder.empty()) return;
  try {
    std::unique_ptr<SqlConnection> store = site_.OpenStore();
    ReleaseHarvestLease(*store, code, holder);
  } catch (const ScriptError& error) {
    RecordSiteFault(site_, std::string("giving the harvest lease back: ") + error.what());
  }
}

bool LeaseStore::WaitUntilFree(std::u16string_view code, SteadyTime until) {
  for (;;) {
    try {
      std::unique_ptr<SqlConnection> store = site_.OpenStore();
      if (!HarvestLeaseHeldByOther(*store, code, u"", site_.Now())) return true;
    } catch (const ScriptError&) {
      return true;
    }
    // Gives up without sleeping when the next look would come after the limit: 150 ms left returns
    // false at once, 200 ms left sleeps again. The lease is looked at once even if the limit has
    // already passed.
    if (site_.env().SteadyNow() + kLeasePoll > until) return false;
    std::this_thread::sleep_for(kLeasePoll);
  }
}

}  // namespace vantiquery
