/*
 * Keeps search answers in a map by keyword and their hits in another by code, both under mutex_. A
 * search reads Epoch before it asks the store and hands that count to Keep; Take then answers
 * later searches until a time runs out or Forget drops the code. A writer thread wakes each second
 * to drop expired answers and move the hits to the store.
 */
#include "host/search/cached_answers.h"

#include <memory>
#include <utility>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/search/keyword_store.h"

namespace vantiquery {

using std::chrono::steady_clock;

// The thread may run before this constructor returns. writer_ is declared last, so the mutexes,
// maps and flags it uses are already built.
CachedAnswers::CachedAnswers(Site& site, steady_clock::duration lifetime)
    : site_(site),
      lifetime_(lifetime),
      writer_(site.env().StartThread([this] { WriteHitsEverySecond(); })) {}

CachedAnswers::~CachedAnswers() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  stop_changed_.SignalAll();
  // Joined before the last flush, so the writer is finished when the remaining hits go out.
  writer_.join();
  FlushHits();
}

std::optional<HttpResponse> CachedAnswers::Take(const std::u16string& keyword) {
  const SteadyTime now = site_.env().SteadyNow();
  const DateTime site_now = site_.Now();
  MutexLock lock(mutex_);
  const auto found = answers_.find(keyword);
  if (found == answers_.end()) return std::nullopt;
  const Answer& answer = found->second;
  // Either clock can end an answer: it is gone at exactly `expires`, but still given at exactly
  // `fresh_until`.
  if (now >= answer.expires || site_now.serial > answer.fresh_until.serial) {
    answers_.erase(found);
    return std::nullopt;
  }
  ++hits_[answer.code];
  return answer.response;
}

size_t CachedAnswers::Size() const {
  MutexLock lock(mutex_);
  return answers_.size();
}

uint64_t CachedAnswers::Epoch() const {
  MutexLock lock(mutex_);
  return epoch_;
}

void CachedAnswers::Keep(const std::u16string& keyword, const std::u16string& code,
                         DateTime fresh_until, uint64_t epoch, HttpResponse answer) {
  const SteadyTime now = site_.env().SteadyNow();
  MutexLock lock(mutex_);
  // If a search read epoch 4 and a Forget has since made it 5, its answer is dropped, whichever
  // code was forgotten.
  if (epoch != epoch_ || stopping_) return;
  if (answers_.size() >= kMaxAnswers && !answers_.contains(keyword)) {
    std::erase_if(answers_, [now](const auto& entry) { return now >= entry.second.expires; });
    if (answers_.size() >= kMaxAnswers) answers_.clear();
  }
  answers_.insert_or_assign(keyword, Answer{code, fresh_until, now + lifetime_, std::move(answer)});
}

void CachedAnswers::Forget(std::u16string_view code) {
  MutexLock lock(mutex_);
  ++epoch_;
  std::erase_if(answers_, [code](const auto& entry) { return entry.second.code == code; });
}

void CachedAnswers::FlushHits() {
  MutexLock flushing(flush_mutex_);
  std::map<std::u16string, int64_t> hits;
  {
    MutexLock lock(mutex_);
    // Swapped out so that the slow store work runs without mutex_ and searches go on meanwhile.
    hits.swap(hits_);
  }
  if (hits.empty()) return;
  auto unwritten = hits.begin();
  try {
    const std::unique_ptr<SqlConnection> store = site_.OpenStore();
    for (; unwritten != hits.end(); ++unwritten) {
      const auto& [code, count] = *unwritten;
      // The row Search counts a hit on: the first of the code's rows.
      if (const std::optional<KeywordRow> row = LookupKeyword(*store, code)) {
        CountKeywordHits(*store, row->id.ToInt32(), count);
      }
    }
  } catch (const ScriptError& error) {
    site_.Log("the hits of cached searches: the keyword store: " + std::string(error.what()) +
              " (kept for the next try)");
    MutexLock lock(mutex_);
    // If the second of three codes fails, the first is not counted again. Added rather than
    // assigned, as new hits may have arrived.
    for (; unwritten != hits.end(); ++unwritten) hits_[unwritten->first] += unwritten->second;
  }
}

void CachedAnswers::DropExpired() {
  const SteadyTime now = site_.env().SteadyNow();
  MutexLock lock(mutex_);
  std::erase_if(answers_, [now](const auto& entry) { return now >= entry.second.expires; });
}

void CachedAnswers::WriteHitsEverySecond() {
  for (;;) {
    {
      MutexLock lock(mutex_);
      // The wait itself is the machine's: a second of the writer's, whatever the Env says.
      const steady_clock::time_point next = steady_clock::now() + std::chrono::seconds(1);
      // Woken early without a stop, it waits on for the same `next`. The block ends before the
      // calls below, which take mutex_ themselves.
      while (!stopping_ && stop_changed_.WaitUntil(next)) {
      }
      if (stopping_) return;
    }
    DropExpired();
    FlushHits();
  }
}

}  // namespace vantiquery
