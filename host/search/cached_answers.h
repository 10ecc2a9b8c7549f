// CachedAnswers: the answers of search.asp for keywords whose results are cached, kept in
// memory so that a search of a popular keyword costs neither the keyword store nor the
// index file.
//
// When search.asp finds a keyword's results fresh in the cache it keeps its answer here
// (the way on to the results page, with the index file's item count) until the keyword's
// row would turn stale, and at most `lifetime`, after which the store and the index file
// are asked again. The short lifetime bounds what another host sharing the store can
// change unseen: a harvest it runs rewrites the index file, and the answer kept here names
// the older item count for at most that long. A harvest of the keyword's code starting on
// this host forgets the code's answers at once, and an answer taken before that harvest
// began is not kept (Epoch).
//
// The hits of answers given from memory are counted here and added to the keyword's row
// in one write a second (FlushHits) by a thread of its own, and when the object ends. A
// host that stops without ending it (a crash, SIGKILL) loses the hits of that last second.
// The same thread drops the answers whose time is up, so that what is kept is at most the
// answers of the last lifetime, however many keywords are searched.
//
// Thread-safety: safe to call from every request thread at once.

#ifndef VANTIQUERY_HOST_SEARCH_CACHED_ANSWERS_H_
#define VANTIQUERY_HOST_SEARCH_CACHED_ANSWERS_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "host/server/http_types.h"
#include "host/site/site.h"
#include "src/frame/mutex.h"

namespace vantiquery {

class CachedAnswers {
 public:
  // How long an answer is given from memory before the store is asked again.
  static constexpr std::chrono::seconds kLifetime{2};
  // How many keywords' answers are kept at most: past it, the expired ones go, and all of
  // them when that is not enough.
  static constexpr size_t kMaxAnswers = 10000;

  // The times are the site's Env's, and so is the writer's thread. REQUIRES: `site`
  // outlives the object.
  CachedAnswers(Site& site, std::chrono::steady_clock::duration lifetime = kLifetime);
  // Stops the hit writer and writes what it has not written.
  ~CachedAnswers();
  CachedAnswers(const CachedAnswers&) = delete;  // owns a thread
  CachedAnswers& operator=(const CachedAnswers&) = delete;

  // The answer kept for `keyword` (cleaned), its hit counted; nothing when there is none
  // still valid.
  std::optional<HttpResponse> Take(const std::u16string& keyword) EXCLUDES(mutex_);

  // A count that changes whenever answers are forgotten; Keep refuses an answer whose
  // search began under another count.
  uint64_t Epoch() const EXCLUDES(mutex_);

  // Keeps `answer` for `keyword`, of code `code`, until the keyword's row turns stale at
  // `fresh_until` (site time) and at most the lifetime; unless answers were forgotten
  // since `epoch`.
  void Keep(const std::u16string& keyword, const std::u16string& code, DateTime fresh_until,
            uint64_t epoch, HttpResponse answer) EXCLUDES(mutex_);

  // Forgets the answers of `code`'s keywords: a harvest of the code begins.
  void Forget(std::u16string_view code) EXCLUDES(mutex_);

  // How many answers are kept (expired ones included until they are dropped).
  size_t Size() const EXCLUDES(mutex_);

  // Adds the hits counted so far to the keywords' rows. Hits that could not be written
  // (the store failed) are kept for the next try.
  void FlushHits() EXCLUDES(flush_mutex_, mutex_);

  // Drops the answers whose lifetime is over (the writer does it every second).
  void DropExpired() EXCLUDES(mutex_);

 private:
  struct Answer {
    std::u16string code;
    DateTime fresh_until;
    SteadyTime expires;
    HttpResponse response;
  };

  void WriteHitsEverySecond() EXCLUDES(mutex_);

  Site& site_;
  const std::chrono::steady_clock::duration lifetime_;

  mutable Mutex mutex_;
  CondVar stop_changed_{mutex_};
  std::unordered_map<std::u16string, Answer> answers_ GUARDED_BY(mutex_);
  std::map<std::u16string, int64_t> hits_ GUARDED_BY(mutex_);  // by keyword code
  uint64_t epoch_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  Mutex flush_mutex_;  // one writer of hits at a time
  std::thread writer_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SEARCH_CACHED_ANSWERS_H_
