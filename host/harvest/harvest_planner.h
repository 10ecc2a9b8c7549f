// HarvestPlanner: the harvests of this host by keyword code, and what a search that would
// harvest is let do.
//
//   LookAhead   what stands before a search on this host, before the store is asked: a
//               harvest of the keyword in flight is joined; one of another keyword of the
//               same code (their files are the same) is waited for; a harvest of the
//               keyword that ended here within anew_window_seconds answers an anew search.
//   Admit       a harvest the search decided on: the client's rate, a slot of this host's
//               (the site's cap, with a bounded queue), the harvest registered under its
//               code, and the keyword store's lease (LeaseStore), which hosts sharing the
//               store take so that a keyword is harvested once. The result is a
//               Reservation, which the runner (harvest_runner.h) runs.
//
// The pages that report on a harvest wait on the Harvest that Find gives them.
//
// Thread-safety: safe to call from every request thread at once.

#ifndef VANTIQUERY_HOST_HARVEST_HARVEST_PLANNER_H_
#define VANTIQUERY_HOST_HARVEST_HARVEST_PLANNER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/base/env.h"
#include "host/harvest/admission.h"
#include "host/harvest/harvest.h"
#include "host/harvest/lease_store.h"
#include "host/site/site.h"
#include "src/frame/mutex.h"

namespace vantiquery {

class HarvestPlanner {
 public:
  // Told the code of each harvest that begins here, before it runs (what is kept of the
  // code's cached results is out of date from then on).
  using HarvestBegins = std::function<void(const std::u16string& code)>;

  // REQUIRES: `site` and `leases` outlive the planner.
  HarvestPlanner(Site& site, LeaseStore& leases, HarvestBegins begins = {});

  HarvestPlanner(const HarvestPlanner&) = delete;  // harvests refer to it
  HarvestPlanner& operator=(const HarvestPlanner&) = delete;

  class Reservation;

  struct Ahead {
    enum class Kind {
      kClear,     // nothing in the way: the store decides
      kJoin,      // `harvest` of the keyword is in flight here
      kBusy,      // a harvest of the code did not end in time: 503
      kMustWait,  // a search that may not wait would have to
    };
    Kind kind = Kind::kClear;
    std::shared_ptr<Harvest> harvest;
    // The anew the search goes on with: false when a harvest of the keyword that ended
    // here within anew_window_seconds answers it.
    bool anew = false;
  };
  // What stands before a search of `keyword` (of `code`). With `may_wait` false nothing is
  // waited for (kMustWait instead); otherwise a harvest of the code that is ending is
  // waited for until `wait_until`.
  Ahead LookAhead(const std::u16string& keyword, const std::u16string& code, bool anew,
                  bool may_wait, SteadyTime wait_until) EXCLUDES(mutex_);

  struct Admission {
    enum class Kind {
      kReserved,            // `reservation` holds the harvest: run it
      kJoin,                // another search of the keyword got in first: `harvest`
      kLookAgain,           // another keyword of the code got in first: the search starts over
      kHarvestedElsewhere,  // another host harvested the keyword meanwhile: the search
                            // starts over without anew, to be served that harvest
      kClientLimit,         // the client started too many harvests lately: 429 after `retry_after`
      kBusy,                // no slot in time, or another host's harvest did not end in time: 503
    };
    Kind kind = Kind::kBusy;
    std::unique_ptr<Reservation> reservation;
    std::shared_ptr<Harvest> harvest;
    std::chrono::seconds retry_after{0};
  };
  // Admits a harvest of `keyword` (of `code`) for `client`. `counted` says whether the
  // client's start was counted already (a search that starts over is counted once); it is
  // set when this call counts it. Waits for a slot up to queue_seconds, and for another
  // host's harvest of the code or one ending here up to `wait_until`.
  Admission Admit(const std::u16string& keyword, const std::u16string& code,
                  const std::string& client, bool& counted, SteadyTime wait_until);

  // Whether a harvest of `keyword` (of `code`) that cached its result ended here within
  // anew_window_seconds and its index file is there: an anew search is served that one.
  bool HarvestedJustNow(const std::u16string& keyword, const std::u16string& code) const
      EXCLUDES(mutex_);

  // The harvest of `code` in flight on this host, else the last one that ended here
  // lately; nothing when there is neither.
  std::shared_ptr<Harvest> Find(std::u16string_view code) const EXCLUDES(mutex_);

 private:
  friend class Reservation;

  struct Entry {
    std::shared_ptr<Harvest> current;  // reserved or running here, not yet ended
    std::shared_ptr<Harvest> last;     // the last one that ended here after running
  };
  struct Registration {
    std::shared_ptr<Harvest> harvest;
    bool registered = false;
  };
  Registration Register(const std::u16string& keyword, const std::u16string& code,
                        SteadyTime wait_until) EXCLUDES(mutex_);
  // The end of a reservation: its lease and slot given back, its harvest no longer current.
  void Ended(Reservation& reservation) EXCLUDES(mutex_);
  // A registered harvest that never got its lease: no longer current.
  void Unregister(const std::shared_ptr<Harvest>& harvest) EXCLUDES(mutex_);
  // Whether `recent`, a harvest of `keyword`, answers an anew search: it cached its result
  // within anew_window_seconds and the index file is there.
  bool AnswersAnew(const std::shared_ptr<Harvest>& recent, const std::u16string& keyword) const;
  void Forget(SteadyTime now) REQUIRES(mutex_);

  Site& site_;
  LeaseStore& leases_;
  const HarvestBegins begins_;
  ClientLimiter clients_;
  HarvestSlots slots_;

  mutable Mutex mutex_;
  CondVar changed_{mutex_};  // an entry's current harvest came or went
  std::map<std::u16string, Entry> entries_ GUARDED_BY(mutex_);
  size_t looks_since_forget_ GUARDED_BY(mutex_) = 0;
};

// A search's hold on a new harvest: a slot of this host's, the harvest registered under its
// code, and the keyword store's lease. Whoever holds it last gives it all back when it is
// dropped: the runner when the harvest has run, the search when it never starts (its
// harvest then ends as not started, and those who joined it look again).
class HarvestPlanner::Reservation {
 public:
  ~Reservation();
  Reservation(const Reservation&) = delete;  // one hold, given back once
  Reservation& operator=(const Reservation&) = delete;

  const std::shared_ptr<Harvest>& harvest() const { return harvest_; }

 private:
  friend class HarvestPlanner;
  // Only the planner makes one; make_unique needs a public constructor, this key keeps it
  // the planner's.
  class Key {
    Key() = default;
    friend class HarvestPlanner;
  };

 public:
  Reservation(Key, HarvestPlanner& owner, std::shared_ptr<Harvest> harvest, std::u16string holder)
      : owner_(owner), harvest_(std::move(harvest)), holder_(std::move(holder)) {}

 private:
  HarvestPlanner& owner_;
  std::shared_ptr<Harvest> harvest_;
  std::u16string holder_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HARVEST_PLANNER_H_
