#include "host/harvest/harvest_planner.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "host/library/cache_files.h"
#include "src/frame/site_files.h"

namespace vantiquery {
namespace {

using std::chrono::seconds;

// A harvest that ended here is remembered this long, for its pages and for anew searches.
constexpr auto kRememberedFor = std::chrono::minutes(10);
// Entries are looked over for forgetting once in so many looks.
constexpr size_t kLooksBetweenForgetting = 256;
// The Retry-After of a search refused because a harvest elsewhere did not end in time.
constexpr seconds kRetryElsewhere(5);

}  // namespace

HarvestPlanner::HarvestPlanner(Site& site, LeaseStore& leases, HarvestBegins begins)
    : site_(site),
      leases_(leases),
      begins_(std::move(begins)),
      clients_(site.config().harvest.client_per_minute, site.config().harvest.client_burst),
      slots_(site.config().harvest.max_in_flight, site.config().harvest.queue, site.env()) {}

HarvestPlanner::Ahead HarvestPlanner::LookAhead(const std::u16string& keyword,
                                                const std::u16string& code, bool anew,
                                                bool may_wait, SteadyTime wait_until) {
  Ahead ahead;
  ahead.anew = anew;
  MutexLock lock(mutex_);
  std::shared_ptr<Harvest> recent;  // a harvest of the keyword that has its result
  for (;;) {
    const std::shared_ptr<Harvest> current = entries_[code].current;
    if (!current) break;
    const std::optional<HarvestResult> result = current->result();
    if (!result && current->keyword() == keyword) {
      ahead.kind = Ahead::Kind::kJoin;
      ahead.harvest = current;
      return ahead;
    }
    if (result && current->keyword() == keyword && LeftCached(*result)) {
      recent = current;  // ending: its result is in the cache already
      break;
    }
    // Another keyword with the same code (their files are the same), or a harvest that is
    // ending without a result: it is waited for.
    if (!may_wait) {
      ahead.kind = Ahead::Kind::kMustWait;
      return ahead;
    }
    if (!changed_.WaitUntil(wait_until) && entries_[code].current == current) {
      ahead.kind = Ahead::Kind::kBusy;
      return ahead;
    }
  }
  const Entry& entry = entries_[code];
  if (!recent && entry.last && entry.last->keyword() == keyword) recent = entry.last;
  if (anew && AnswersAnew(recent, keyword)) ahead.anew = false;  // that harvest answers
  if (++looks_since_forget_ >= kLooksBetweenForgetting) Forget(site_.env().SteadyNow());
  return ahead;
}

bool HarvestPlanner::HarvestedJustNow(const std::u16string& keyword,
                                      const std::u16string& code) const {
  MutexLock lock(mutex_);
  const auto found = entries_.find(code);
  if (found == entries_.end() || !found->second.last) return false;
  return found->second.last->keyword() == keyword && AnswersAnew(found->second.last, keyword);
}

bool HarvestPlanner::AnswersAnew(const std::shared_ptr<Harvest>& recent,
                                 const std::u16string& keyword) const {
  const seconds window(site_.config().harvest.anew_window_seconds);
  if (window.count() <= 0 || !recent) return false;
  const std::optional<HarvestResult> result = recent->result();
  if (!result || !LeftCached(*result)) return false;
  if (recent->finished() && site_.env().SteadyNow() - recent->finished_at() >= window) {
    return false;
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(KeywordIndexFile(site_.config(), keyword), error);
  return !error && size >= static_cast<uintmax_t>(kSmallestReadableFile);
}

HarvestPlanner::Admission HarvestPlanner::Admit(const std::u16string& keyword,
                                                const std::u16string& code,
                                                const std::string& client, bool& counted,
                                                SteadyTime wait_until) {
  const SiteConfig& config = site_.config();
  Env& env = site_.env();
  Admission admission;
  if (!counted) {
    if (const std::optional<seconds> wait = clients_.Refusal(client, env.SteadyNow())) {
      admission.kind = Admission::Kind::kClientLimit;
      admission.retry_after = *wait;
      return admission;
    }
    counted = true;
  }
  switch (slots_.Acquire(env.SteadyNow() + seconds(config.harvest.queue_seconds))) {
    case HarvestSlots::Wait::kGranted:
      break;
    case HarvestSlots::Wait::kQueueFull:
    case HarvestSlots::Wait::kTimedOut:
      admission.kind = Admission::Kind::kBusy;
      admission.retry_after = seconds(std::max(1, config.harvest.queue_seconds));
      return admission;
  }
  Registration registration = Register(keyword, code, wait_until);
  if (!registration.registered) {
    // Another search of the code got in first, or one that is ending did not end in time.
    slots_.Release();
    if (registration.harvest && registration.harvest->keyword() == keyword &&
        !registration.harvest->result()) {
      admission.kind = Admission::Kind::kJoin;
      admission.harvest = std::move(registration.harvest);
      return admission;
    }
    admission.kind = Admission::Kind::kLookAgain;
    return admission;
  }
  const std::optional<std::u16string> holder =
      leases_.Take(code, seconds(config.site.harvest_seconds) + kHarvestLeaseMargin);
  if (!holder) {
    // Another host harvests the keyword: its result is this search's, once it is in.
    Unregister(registration.harvest);
    slots_.Release();
    if (!leases_.WaitUntilFree(code, wait_until)) {
      admission.kind = Admission::Kind::kBusy;
      admission.retry_after = kRetryElsewhere;
      return admission;
    }
    admission.kind = Admission::Kind::kHarvestedElsewhere;
    return admission;
  }
  admission.kind = Admission::Kind::kReserved;
  admission.reservation = std::make_unique<Reservation>(Reservation::Key(), *this,
                                                        std::move(registration.harvest), *holder);
  return admission;
}

HarvestPlanner::Registration HarvestPlanner::Register(const std::u16string& keyword,
                                                      const std::u16string& code,
                                                      SteadyTime wait_until) {
  MutexLock lock(mutex_);
  for (;;) {
    const std::shared_ptr<Harvest> current = entries_[code].current;
    if (!current) break;
    // One in flight is joined; one that is ending (its late fetches may still write the
    // code's files) is waited for.
    if (!current->result()) return Registration{current, false};
    if (!changed_.WaitUntil(wait_until) && entries_[code].current == current) {
      return Registration{current, false};
    }
  }
  if (begins_) begins_(code);
  Entry& entry = entries_[code];
  entry.current = std::make_shared<Harvest>(
      keyword, code, site_.engine_count(),
      site_.env().SteadyNow() + seconds(site_.config().site.harvest_seconds));
  return Registration{entry.current, true};
}

void HarvestPlanner::Unregister(const std::shared_ptr<Harvest>& harvest) {
  harvest->Finish(site_.env().SteadyNow());
  {
    MutexLock lock(mutex_);
    Entry& entry = entries_[harvest->code()];
    if (entry.current == harvest) entry.current = nullptr;
  }
  changed_.SignalAll();
}

void HarvestPlanner::Ended(Reservation& reservation) {
  const std::shared_ptr<Harvest>& harvest = reservation.harvest_;
  // A harvest its runner resolved ran; any other never started.
  const std::optional<HarvestResult> result = harvest->result();
  const bool ran = result && result->kind != HarvestResult::Kind::kNotStarted;
  if (!result) harvest->Resolve(HarvestResult{});
  leases_.Release(harvest->code(), reservation.holder_);
  {
    MutexLock lock(mutex_);
    Entry& entry = entries_[harvest->code()];
    if (ran) entry.last = harvest;
    if (entry.current == harvest) entry.current = nullptr;
  }
  harvest->Finish(site_.env().SteadyNow());
  changed_.SignalAll();
  // The slot goes last: a search that waited for it finds the code's place free.
  slots_.Release();
}

HarvestPlanner::Reservation::~Reservation() { owner_.Ended(*this); }

std::shared_ptr<Harvest> HarvestPlanner::Find(std::u16string_view code) const {
  MutexLock lock(mutex_);
  const auto found = entries_.find(std::u16string(code));
  if (found == entries_.end()) return nullptr;
  return found->second.current ? found->second.current : found->second.last;
}

void HarvestPlanner::Forget(SteadyTime now) {
  looks_since_forget_ = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& entry = it->second;
    const bool stale =
        !entry.current && (!entry.last || now - entry.last->finished_at() > kRememberedFor);
    it = stale ? entries_.erase(it) : std::next(it);
  }
}

}  // namespace vantiquery
