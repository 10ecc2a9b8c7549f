// HarvestCoordinator: the server's harvests, one at a time per keyword code.
//
// A search's harvest is one operation of the server's, not of the browser's pages:
//
//   PlanSearch   before the library's Search runs: a harvest of the keyword in flight on
//                this host is joined; one of another keyword with the same code is waited
//                for (their files are the same); otherwise, when Search is going to
//                harvest (no row, a stale row, anew, or a cached file that holds another
//                keyword's results), the harvest is admitted: the client's rate, a slot
//                of this host's (the site's cap), and the lease of the keyword store,
//                which hosts sharing the store take so that a keyword is harvested once.
//   Start        after Search decided to harvest (it renewed the row and wrote the
//                frames): the harvest runs on threads of its own. Every engine is fetched
//                within its own limits (EngineLimiter); the results are aggregated once,
//                when every engine has answered or at harvest_seconds; the row stays fresh
//                only when the result is worth it (HarvestResult); the harvest's files
//                are its own until it ends.
//
// The pages that report on a harvest (the frames, the aggregation page) and the JSON
// interface wait on the Harvest that Find gives them. The search page keeps the answers
// of keywords whose results are cached in `answers()`; a harvest registered here forgets
// those of its code before it runs.
//
// Thread-safety: safe to call from every request thread at once.

#ifndef VANTIQUERY_HOST_HARVEST_HARVEST_COORDINATOR_H_
#define VANTIQUERY_HOST_HARVEST_HARVEST_COORDINATOR_H_

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/harvest/admission.h"
#include "host/harvest/cached_answers.h"
#include "host/harvest/harvest.h"
#include "host/harvest/harvest_token.h"
#include "host/site/site.h"
#include "src/frame/mutex.h"

namespace vantiquery {

class HarvestCoordinator {
 public:
  // REQUIRES: `site` outlives the coordinator.
  explicit HarvestCoordinator(Site& site);
  // Takes no more harvests and waits for those in flight to end.
  ~HarvestCoordinator();

  HarvestCoordinator(const HarvestCoordinator&) = delete;  // owns threads
  HarvestCoordinator& operator=(const HarvestCoordinator&) = delete;

  class Reservation;

  struct Plan {
    enum class Kind {
      kSearch,       // call Search with `anew`; a harvest is reserved when it will harvest
      kJoin,         // `harvest` of the keyword is in flight here: show it
      kBusy,         // every harvest slot is taken and the queue is full or too slow: 503
      kClientLimit,  // the client started too many harvests lately: 429
      kElsewhere,    // another host harvests the keyword and has not finished in time: 503
      kMustWait,     // a plan that may not wait would have to: nothing was done
    };
    Kind kind = Kind::kSearch;
    bool anew = false;
    std::shared_ptr<Harvest> harvest;
    std::unique_ptr<Reservation> reservation;
    std::chrono::seconds retry_after{0};
    // The keyword row's update time as the plan read it (kSearch without a harvest).
    std::optional<DateTime> row_time;
  };

  // What a search of `keyword` (cleaned) from `client` comes to. `anew`: the search asks
  // for a harvest whatever the cache holds; a successful harvest of the keyword that ended
  // here within anew_window_seconds answers it instead. With `may_wait` false (an I/O
  // thread) a search that would wait, or harvest, is planned as kMustWait, having changed
  // nothing: a cached result is served, a harvest in flight joined, without waiting.
  Plan PlanSearch(const std::u16string& keyword, bool anew, const std::string& client,
                  bool may_wait = true);

  // Search decided to harvest `keyword`: the harvest starts under the plan's reservation.
  // When the plan had none (Search harvested where the cache was expected), one is taken
  // now if a slot is free at once; when none is, nothing starts, the row is made stale so
  // that the next search harvests, and nothing is returned.
  std::shared_ptr<Harvest> Start(Plan& plan, const std::u16string& keyword);

  // The harvest of `code` in flight on this host, else the last one that ended here
  // lately; nothing when there is neither.
  std::shared_ptr<Harvest> Find(std::u16string_view code) const EXCLUDES(mutex_);

  // Waits until no host holds the keyword store's lease of `code`, or `until`. Returns
  // whether the lease is free (a store that fails counts as free).
  bool WaitForLease(std::u16string_view code, SteadyTime until);

  const HarvestTokens& tokens() const { return tokens_; }

  // search.asp's answers for keywords whose results are cached; a harvest beginning here
  // forgets those of its code.
  CachedAnswers& answers() { return answers_; }

  // How long a harvest token lasts: the harvest's own time and some for its pages.
  std::chrono::seconds token_lifetime() const;

 private:
  struct Entry {
    std::shared_ptr<Harvest> current;  // reserved or running here, not yet ended
    std::shared_ptr<Harvest> last;     // the last one that ended here
  };

  // What the store says of the keyword before Search runs.
  struct Prediction {
    bool harvest = false;
    bool anew = false;
    bool row_existed = false;
    std::optional<DateTime> prior_time;
  };
  Prediction Predict(const std::u16string& keyword, const std::u16string& code, bool anew);

  // Registers a new harvest of `keyword` under `code` unless one is in flight (one that is
  // ending is waited for, until `wait_until`); either way the harvest of the code, and
  // whether it is the new one.
  struct Registration {
    std::shared_ptr<Harvest> harvest;
    bool registered = false;
  };
  Registration Register(const std::u16string& keyword, const std::u16string& code,
                        SteadyTime wait_until) EXCLUDES(mutex_);
  void Unregister(const std::shared_ptr<Harvest>& harvest) EXCLUDES(mutex_);
  // The lease for a registered harvest: its holder's name, "" when the store failed (the
  // harvest goes on without one), nothing when another host holds it.
  std::optional<std::u16string> TakeLease(const std::u16string& code);
  void ReleaseLease(const std::u16string& code, const std::u16string& holder);
  void Cancel(Reservation& reservation);
  void Run(std::shared_ptr<Harvest> harvest, std::u16string holder, Prediction prediction,
           std::shared_ptr<std::atomic<bool>> done);
  // Whether the keyword's index file is there and big enough to be read.
  bool IndexFileUsable(const std::u16string& keyword) const;
  void Forget(SteadyTime now) REQUIRES(mutex_);
  // Joins the runners whose harvests have ended.
  void Reap() REQUIRES(mutex_);

  struct Runner {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set as the runner's last act
  };

  Site& site_;
  const HarvestTokens tokens_;
  ClientLimiter clients_;
  HarvestSlots slots_;
  EngineLimiter engines_;
  CachedAnswers answers_;

  mutable Mutex mutex_;
  CondVar changed_{mutex_};  // an entry's current harvest came or went
  std::map<std::u16string, Entry> entries_ GUARDED_BY(mutex_);
  size_t plans_since_forget_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<Runner> runners_ GUARDED_BY(mutex_);
  // When a harvest next forgets the keywords no harvest cached (the first one does).
  SteadyTime next_forgetting_ GUARDED_BY(mutex_) = SteadyTime::min();
};

// A search's hold on a harvest between its plan and Search's decision: the slot, the
// registered harvest and the lease. Given back when it is dropped without Start.
class HarvestCoordinator::Reservation {
 public:
  ~Reservation();
  Reservation(const Reservation&) = delete;  // one hold, given back once
  Reservation& operator=(const Reservation&) = delete;

 private:
  friend class HarvestCoordinator;
  // Only the coordinator makes one; make_unique needs a public constructor, this key keeps
  // it the coordinator's.
  class Key {
    Key() = default;
    friend class HarvestCoordinator;
  };

 public:
  Reservation(Key, HarvestCoordinator& owner, std::shared_ptr<Harvest> harvest,
              std::u16string holder, Prediction prediction)
      : owner_(owner),
        harvest_(std::move(harvest)),
        holder_(std::move(holder)),
        prediction_(prediction) {}

 private:
  HarvestCoordinator& owner_;
  std::shared_ptr<Harvest> harvest_;
  std::u16string holder_;
  Prediction prediction_;
  bool started_ = false;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HARVEST_COORDINATOR_H_
