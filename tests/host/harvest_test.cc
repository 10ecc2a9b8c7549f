// The server's harvests under many users, some hostile: one harvest per keyword, nothing
// damaged or foreign cached, the pages that report on a harvest closed to whoever has no
// token, local faults kept off the engines, and the site's limits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "host/harvest/harvest_coordinator.h"
#include "host/harvest/uncached_keywords.h"
#include "host/library/cache_files.h"
#include "host/search/search_flow.h"
#include "host/store/harvest_table.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/platform/posix_file_system.h"
#include "src/platform/sqlite_store.h"
#include "src/search/keyword_store.h"
#include "tests/host/site_test_support.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The engines every test here leaves healthy: the demo's blocked engine is switched off,
// so that any suspension is a false one.
void WithoutTheBlockedEngine(SiteConfig& config) { config.engines[3].enabled = false; }

class HarvestTest : public SiteTest {
 protected:
  // The Keyword rows of `keyword`'s code.
  int KeywordRows(const std::u16string& keyword) {
    std::unique_ptr<SqlConnection> store = site_->OpenStore();
    const ScriptValue params[] = {ScriptValue(KeywordEncode(keyword))};
    return store->Execute(u"SELECT ID FROM Keyword WHERE KeywordCode = ?", params).rows.size();
  }

  std::string IndexFileBytes(const std::u16string& keyword) {
    return folder_.ReadBytes("index/" + Utf16ToUtf8(KeywordEncode(keyword)) + ".xml");
  }

  // Whether any engine of the site is suspended now.
  bool AnySuspended() {
    for (const EngineFigures& engine : site_->health().Figures(std::chrono::system_clock::now())) {
      if (engine.suspended_until) return true;
    }
    return false;
  }

  // There are items, and each one's title names `keyword`: the items are the keyword's own.
  static void ExpectItemsOf(const std::vector<IndexItem>& items, const std::u16string& keyword) {
    ASSERT_FALSE(items.empty()) << "no items of " << Utf16ToUtf8(keyword);
    for (const IndexItem& item : items) {
      EXPECT_NE(item.title.find(u"“" + keyword + u"”"), std::u16string::npos)
          << Utf16ToUtf8(item.title);
    }
  }
};

// Fifty searches of one new keyword at once, each asking anew: one harvest, which every
// search gets whole; each engine asked once; one row; no engine suspended.
TEST_F(HarvestTest, FiftySearchesOfOneKeywordHarvestItOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine));
  const std::string q = FormEncoded(u"并发", kCodePageUtf8);
  std::vector<HttpResponse> answers(50);
  std::vector<std::thread> searches;
  for (size_t i = 0; i < answers.size(); ++i) {
    searches.emplace_back([&, i] { answers[i] = Get("/api/search?anew=1&q=" + q); });
  }
  for (std::thread& search : searches) search.join();
  for (const HttpResponse& answer : answers) {
    ASSERT_EQ(answer.status, 200) << answer.body;
    const boost::json::value json = boost::json::parse(answer.body);
    EXPECT_EQ(json.at("count").as_int64(), 29) << answer.body;
  }
  EXPECT_EQ(demo_->Count("/gbk/s"), 1);
  EXPECT_EQ(demo_->Count("/utf8/search"), 1);
  EXPECT_EQ(demo_->Count("/timed/200/search"), 1);
  EXPECT_EQ(KeywordRows(u"并发"), 1);
  EXPECT_FALSE(AnySuspended());

  // Browsers at once, each through the pages: the search starts (or joins) the one
  // harvest, the frames and the aggregation report it.
  const std::string keyword = FormEncoded(u"浏览");
  std::vector<std::string> results(10);
  std::vector<std::thread> browsers;
  for (size_t i = 0; i < results.size(); ++i) {
    browsers.emplace_back([&, i] {
      BrowserGet("/search.asp?anew=1&keyword=" + keyword);
      for (int engine = 1; engine <= 4; ++engine) {
        BrowserGet("/download.asp?id=" + std::to_string(engine) + "&keyword=" + keyword);
      }
      results[i] = PageText(BrowserGet("/polymerizer.asp?keyword=" + keyword));
    });
  }
  for (std::thread& browser : browsers) browser.join();
  for (const std::string& result : results) EXPECT_THAT(result, HasSubstr("&tn=29');"));
  EXPECT_EQ(demo_->Count("/gbk/s"), 2);
  EXPECT_EQ(KeywordRows(u"浏览"), 1);
  EXPECT_FALSE(AnySuspended());
}

// Searches of one new keyword that wait in the queue for the host's one slot while its
// harvest runs are served that harvest's result when their turn comes: nothing is
// harvested twice, and the keyword keeps one row.
TEST_F(HarvestTest, SearchesQueuedForASlotAreServedTheHarvestTheyWaitedFor) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    config.harvest.max_in_flight = 1;
    config.harvest.queue = 100;
  }));
  std::vector<SearchRun> runs(20);
  std::vector<std::thread> searches;
  for (size_t i = 0; i < runs.size(); ++i) {
    searches.emplace_back([&, i] { runs[i] = RunSearchHere(u"排队"); });
  }
  for (std::thread& search : searches) search.join();
  for (const SearchRun& run : runs) {
    EXPECT_EQ(run.status, 200) << run.error;
    EXPECT_EQ(run.items.size(), 29u);
  }
  EXPECT_EQ(demo_->Count("/gbk/s"), 1);
  EXPECT_EQ(demo_->Count("/timed/200/search"), 1);
  EXPECT_EQ(KeywordRows(u"排队"), 1);
}

// Fifty different keywords at once, pairs of them sharing a code: every answer is whole
// and the keyword's own, and every index file reads.
TEST_F(HarvestTest, FiftyKeywordsAtOnceEachGetTheirOwn) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine));
  std::vector<std::u16string> keywords;
  // "abc" + i and "acb" + i have the same code: the digits of their codes (979899 and
  // 979998, then i's) come as often, and first in the same order.
  for (int i = 0; i < 25; ++i) {
    const std::u16string number = DecimalText(i);
    keywords.push_back(u"abc" + number);
    keywords.push_back(u"acb" + number);
  }
  ASSERT_EQ(KeywordEncode(keywords[0]), KeywordEncode(keywords[1]));
  std::vector<SearchRun> runs(keywords.size());
  std::vector<std::thread> searches;
  for (size_t i = 0; i < keywords.size(); ++i) {
    searches.emplace_back([&, i] { runs[i] = RunSearchHere(keywords[i]); });
  }
  for (std::thread& search : searches) search.join();
  for (size_t i = 0; i < keywords.size(); ++i) {
    SCOPED_TRACE(Utf16ToUtf8(keywords[i]));
    EXPECT_EQ(runs[i].error, "");
    ASSERT_EQ(runs[i].items.size(), 29u);
    ExpectItemsOf(runs[i].items, keywords[i]);
  }
  EXPECT_FALSE(AnySuspended());
  for (const std::u16string& keyword : keywords) {
    const std::optional<std::vector<IndexItem>> items = ReadIndexItems(*site_, keyword);
    ASSERT_TRUE(items.has_value()) << Utf16ToUtf8(keyword);
    EXPECT_EQ(items->size(), 29u);
  }
  // Every engine result file was the harvests' own, and is gone with them.
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "Temp"));
}

// A keyword whose code another keyword shares is never served the other's results.
TEST_F(HarvestTest, AKeywordIsNeverServedAnotherKeywordsResults) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine));
  ASSERT_EQ(KeywordEncode(u"abc"), KeywordEncode(u"acb"));
  ASSERT_NO_FATAL_FAILURE(ExpectItemsOf(RunSearchHere(u"abc").items, u"abc"));
  ASSERT_NO_FATAL_FAILURE(ExpectItemsOf(RunSearchHere(u"acb").items, u"acb"));
  const SearchRun again = RunSearchHere(u"abc");
  EXPECT_FALSE(again.from_cache);  // the cached file holds acb's results: harvested anew
  ASSERT_NO_FATAL_FAILURE(ExpectItemsOf(again.items, u"abc"));
  const SearchRun cached = RunSearchHere(u"abc");
  EXPECT_TRUE(cached.from_cache);
  ASSERT_NO_FATAL_FAILURE(ExpectItemsOf(cached.items, u"abc"));
}

// Without the harvest's token the frames and the aggregation answer 403 and touch
// nothing; with one they only report. No sequence of GETs wipes or replaces a result.
TEST_F(HarvestTest, NoGetChangesACachedResult) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine));
  ASSERT_EQ(RunSearchHere(u"abc").items.size(), 29u);
  const std::string before = IndexFileBytes(u"abc");
  for (const std::string target :
       {"/polymerizer.asp?keyword=abc", "/download.asp?id=1&keyword=acb",
        "/polymerizer.asp?keyword=acb", "/polymerizer.asp?keyword=abc&t=v1.9999999999.947181.00",
        "/download.asp?id=1&keyword=abc"}) {
    SCOPED_TRACE(target);
    const HttpResponse answer = Get(target);
    EXPECT_EQ(answer.status, 403);
    EXPECT_THAT(PageText(answer), HasSubstr("只显示本站为你开始的搜索"));
  }  // Another keyword's token does not open them for this one (the token names its code).
  const int gbk_before = demo_->Count("/gbk/s");
  const std::string other = FormEncoded(u"其他");
  BrowserGet("/search.asp?keyword=" + other);
  EXPECT_THAT(PageText(BrowserGet("/polymerizer.asp?keyword=" + other)), HasSubstr("&tn=29"));
  EXPECT_EQ(BrowserGet("/polymerizer.asp?keyword=abc").status, 403);
  EXPECT_EQ(IndexFileBytes(u"abc"), before);
  EXPECT_TRUE(RunSearchHere(u"abc").from_cache);
  EXPECT_EQ(demo_->Count("/gbk/s"), gbk_before + 1);  // the other keyword's harvest only
}

// A file service that fails as a full disk does, while the test says so.
class FullDisk final : public FileSystem {
 public:
  FullDisk(std::shared_ptr<FileSystem> files, std::shared_ptr<std::atomic<bool>> full)
      : files_(std::move(files)), full_(std::move(full)) {}
  std::u16string_view ClassName() const override { return files_->ClassName(); }
  bool FileExists(std::string_view path) override { return files_->FileExists(path); }
  int64_t FileSize(std::string_view path) override { return files_->FileSize(path); }
  void DeleteFile(std::string_view path) override { files_->DeleteFile(path); }
  std::unique_ptr<TextWriter> CreateTextFile(std::string_view path) override {
    if (*full_) {
      throw MakeError(kDiskFull, "Scripting.FileSystemObject.CreateTextFile",
                      std::string(path) + ": no space left on the device");
    }
    return files_->CreateTextFile(path);
  }
  std::u16string ReadAnsiTextFile(std::string_view path) override {
    return files_->ReadAnsiTextFile(path);
  }
  std::string GetSpecialFolder(int32_t folder) override { return files_->GetSpecialFolder(folder); }

 private:
  std::shared_ptr<FileSystem> files_;
  std::shared_ptr<std::atomic<bool>> full_;
};

// A full disk in the middle of searches is the site's fault: no engine is suspended, the
// statistics and the log say so, nothing is cached; once there is room, the next search
// harvests and gives the right result.
TEST_F(HarvestTest, AFullDiskIsTheSitesFaultNotTheEngines) {
  auto full = std::make_shared<std::atomic<bool>>(false);
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine, [&](ClassRegistry& registry) {
    registry.Register(u"Scripting.FileSystemObject", [full]() -> std::shared_ptr<ScriptObject> {
      return std::make_shared<FullDisk>(MakePosixFileSystem("/nonexistent"), full);
    });
  }));
  ASSERT_EQ(RunSearchHere(u"旧的").items.size(), 29u);
  full->store(true);
  for (int i = 0; i < 4; ++i) {
    const SearchRun run = RunSearchHere(u"满盘", i > 0);
    EXPECT_EQ(run.status, 502);
    EXPECT_THAT(run.error, HasSubstr("the site failed"));
    EXPECT_TRUE(run.items.empty());
  }
  EXPECT_FALSE(AnySuspended());
  const SiteFaultFigures faults = site_->health().SiteFaults();
  EXPECT_GE(faults.count, 4u);
  // The statistics show the fault and its reference; the log says what it was.
  const std::string reference = IncidentReference(faults.last_reason);
  ASSERT_FALSE(reference.empty()) << faults.last_reason;
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("[" + reference + "]"), HasSubstr("Disk full"))));
  const HttpResponse stats = Get("/api/stats");
  EXPECT_THAT(stats.body, HasSubstr("\"siteFaults\":{\"count\":"));
  EXPECT_THAT(stats.body, HasSubstr(reference));
  EXPECT_THAT(stats.body, Not(HasSubstr(folder_.path())));
  for (const EngineFigures& engine : site_->health().Figures(std::chrono::system_clock::now())) {
    EXPECT_EQ(engine.outcomes[static_cast<size_t>(HarvestOutcome::kSiteFault)], 0u);
    EXPECT_EQ(engine.consecutive_failures, 0);
  }
  // The search page says why and offers to try again; a browser that searches again
  // harvests again.
  const std::string keyword = FormEncoded(u"满盘");
  BrowserGet("/search.asp?keyword=" + keyword);
  const HttpResponse failed = BrowserGet("/polymerizer.asp?keyword=" + keyword);
  EXPECT_EQ(failed.status, 502);
  EXPECT_THAT(PageText(failed), HasSubstr("这次搜索没有得到结果"));
  EXPECT_THAT(PageText(failed), HasSubstr("本站出了故障"));
  EXPECT_THAT(PageText(failed), HasSubstr("本站故障（编号 R"));
  EXPECT_THAT(PageText(failed), HasSubstr("href=\"/search.asp?keyword=%C2%FA%C5%CC&amp;anew=1\""));

  full->store(false);
  const SearchRun mended = RunSearchHere(u"满盘");
  EXPECT_EQ(mended.error, "");
  EXPECT_FALSE(mended.from_cache);
  EXPECT_EQ(mended.items.size(), 29u);
  EXPECT_EQ(RunSearchHere(u"旧的").items.size(), 29u);  // the earlier result stood
}

// Every engine failing: nothing is cached, the failures are named, the next search
// harvests again; an earlier result with more items is kept over a poorer one.
TEST_F(HarvestTest, AFailedHarvestIsNotCached) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([&](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    config.harvest.anew_window_seconds = 0;
  }));
  ASSERT_EQ(RunSearchHere(u"软件").items.size(), 29u);
  demo_server_->Stop();  // every engine fails now
  const SearchRun failed = RunSearchHere(u"软件", true);
  EXPECT_EQ(failed.status, 502);
  EXPECT_THAT(failed.error, HasSubstr("no engine answered"));
  ASSERT_EQ(failed.harvests.size(), 4u);
  EXPECT_EQ(failed.harvests[0].record.outcome, HarvestOutcome::kFetchFailed);
  // The earlier result stands, still fresh.
  const SearchRun cached = RunSearchHere(u"软件");
  EXPECT_TRUE(cached.from_cache);
  EXPECT_EQ(cached.items.size(), 29u);

  // A keyword never harvested: no empty result is cached; each search tries again.
  EXPECT_EQ(RunSearchHere(u"新词").status, 502);
  const SearchRun again = RunSearchHere(u"新词");
  EXPECT_FALSE(again.from_cache);
  EXPECT_EQ(again.status, 502);
}

// A harvest most of whose engines failed does not replace a richer result; where there is
// none, its result is kept, but only for a short time.
TEST_F(HarvestTest, AMostlyFailedHarvestKeepsTheRicherResult) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    config.harvest.anew_window_seconds = 0;
    config.harvest.partial_fresh_minutes = 10;
  }));
  ASSERT_EQ(RunSearchHere(u"软件").items.size(), 29u);
  const std::string before = IndexFileBytes(u"软件");
  demo_->Fail("/gbk/s");
  demo_->Fail("/utf8/search");
  const SearchRun poorer = RunSearchHere(u"软件", true);
  EXPECT_EQ(poorer.error, "");
  EXPECT_EQ(poorer.items.size(), 29u);  // the earlier result, kept
  EXPECT_EQ(IndexFileBytes(u"软件"), before);
  EXPECT_TRUE(RunSearchHere(u"软件").from_cache);

  // A new keyword: the one engine's items are cached, fresh for the short time only.
  const SearchRun partial = RunSearchHere(u"片面");
  EXPECT_EQ(partial.error, "");
  EXPECT_EQ(partial.items.size(), 10u);
  std::unique_ptr<SqlConnection> store = site_->OpenStore();
  const std::optional<DateTime> dated = KeywordUpdateTime(*store, KeywordEncode(u"片面"));
  ASSERT_TRUE(dated.has_value());
  const double now = site_->Now().serial;
  const double fresh_until = dated->serial + site_->config().site.update_days;
  EXPECT_NEAR((fresh_until - now) * 24 * 60, 10, 1);
  EXPECT_FALSE(AnySuspended());
}

// The row of a keyword no harvest cached tells when it was last searched for, and goes
// forget_uncached_days after that; a keyword cached once stays however old, as does one
// with an index file from before the harvested keyword was recorded.
TEST_F(HarvestTest, KeywordsNoHarvestCachedAreForgotten) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    config.harvest.forget_uncached_days = 30;
  }));
  ASSERT_EQ(RunSearchHere(u"软件").items.size(), 29u);
  demo_server_->Stop();
  ASSERT_EQ(RunSearchHere(u"新词").status, 502);
  ASSERT_EQ(RunSearchHere(u"近词").status, 502);
  std::unique_ptr<SqlConnection> store = site_->OpenStore();
  AddKeyword(*store, u"旧档", KeywordEncode(u"旧档"), site_->Now());
  folder_.WriteBytes("index/" + Utf16ToUtf8(KeywordEncode(u"旧档")) + ".xml",
                     IndexFileBytes(u"软件"));

  // Searched just now: dated stale from now, kept.
  const double update_days = site_->config().site.update_days;
  const std::optional<DateTime> dated = KeywordUpdateTime(*store, KeywordEncode(u"新词"));
  ASSERT_TRUE(dated.has_value());
  EXPECT_NEAR((site_->Now().serial - update_days - dated->serial) * 24 * 60, 0, 1);
  EXPECT_EQ(ForgetUncachedKeywords(*site_), 0u);

  // Time passes: each row as if written that many days earlier.
  const auto age = [&](const std::u16string& keyword, double days) {
    const std::u16string code = KeywordEncode(keyword);
    const std::optional<DateTime> time = KeywordUpdateTime(*store, code);
    ASSERT_TRUE(time.has_value());
    SetKeywordUpdateTime(*store, code, DateTime{time->serial - days});
  };
  for (const auto& [keyword, days] : std::initializer_list<std::pair<std::u16string, double>>{
           {u"软件", 400}, {u"新词", 31}, {u"近词", 29}, {u"旧档", 400}}) {
    SCOPED_TRACE(Utf16ToUtf8(keyword));
    ASSERT_NO_FATAL_FAILURE(age(keyword, days));
  }
  EXPECT_EQ(ForgetUncachedKeywords(*site_), 1u);
  EXPECT_EQ(KeywordRows(u"新词"), 0);
  EXPECT_EQ(KeywordRows(u"近词"), 1);
  EXPECT_EQ(KeywordRows(u"软件"), 1);
  EXPECT_EQ(KeywordRows(u"旧档"), 1);

  // Searched again, it is a new keyword: a row, and a harvest.
  const SearchRun again = RunSearchHere(u"新词");
  EXPECT_FALSE(again.from_cache);
  EXPECT_EQ(KeywordRows(u"新词"), 1);
}

TEST_F(HarvestTest, ForgettingOffKeepsEveryRow) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    config.harvest.forget_uncached_days = std::nullopt;
  }));
  demo_server_->Stop();
  ASSERT_EQ(RunSearchHere(u"新词").status, 502);
  std::unique_ptr<SqlConnection> store = site_->OpenStore();
  SetKeywordUpdateTime(*store, KeywordEncode(u"新词"), DateTime{1000});
  EXPECT_EQ(ForgetUncachedKeywords(*site_), 0u);
  EXPECT_EQ(KeywordRows(u"新词"), 1);
}

// One client starting harvests without end gets 429, and the engines are asked no more
// often than their limit allows, whoever asks.
TEST_F(HarvestTest, OneClientCannotFloodTheEngines) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    // One more a minute after the burst: a slow run of the test does not refill the bucket
    // before its last request.
    config.harvest.client_per_minute = 1;
    config.harvest.client_burst = 5;
    config.harvest.anew_window_seconds = 0;
  }));
  const auto started = std::chrono::steady_clock::now();
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    const HttpResponse answer = Get("/api/search?anew=1&q=flood" + std::to_string(i % 7));
    if (answer.status == 429) {
      ++refused;
      EXPECT_FALSE(HeaderOf(answer, "Retry-After").empty());
    }
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GT(refused, 250);
  // At most the burst, and one a minute after it.
  EXPECT_LE(demo_->Count("/gbk/s"), 5 + static_cast<int>(elapsed / 60) + 1);

  // The frames never fetch: three hundred of them, with or without a token, ask nothing.
  const int fetched = demo_->Total();
  for (int i = 0; i < 300; ++i) Get("/download.asp?id=1&keyword=flood0");
  EXPECT_EQ(demo_->Total(), fetched);

  // The search page tells a browser over its limit when to come back.
  const HttpResponse page = Get("/search.asp?anew=1&keyword=flood1");
  EXPECT_EQ(page.status, 429);
  EXPECT_THAT(PageText(page), HasSubstr("秒后再试"));
}

// The engines' own limits hold across harvests: an engine allowed one fetch a second is
// not asked faster, and a harvest that finds no room for it in time leaves it out.
TEST_F(HarvestTest, AnEnginesOwnRateHolds) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    config.engines[0].max_per_second = 1;
    config.site.harvest_seconds = 1;
  }));
  std::vector<SearchRun> runs(6);
  std::vector<std::thread> searches;
  for (size_t i = 0; i < runs.size(); ++i) {
    searches.emplace_back([&, i] { runs[i] = RunSearchHere(u"限速" + DecimalText(i)); });
  }
  for (std::thread& search : searches) search.join();
  int throttled = 0;
  for (const SearchRun& run : runs) {
    ASSERT_EQ(run.harvests.size(), 4u);
    if (run.harvests[0].record.outcome == HarvestOutcome::kThrottled) ++throttled;
  }
  EXPECT_LE(demo_->Count("/gbk/s"), 3);  // one at once, then one a second within the time
  EXPECT_GE(throttled, 3);
  EXPECT_FALSE(AnySuspended());
}

// A host's slots: beyond them a search waits in the queue, beyond the queue it gets 503.
TEST_F(HarvestTest, TooManyHarvestsAtOnceAreRefused) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    config.harvest.max_in_flight = 1;
    config.harvest.queue = 0;
    // The slow engine answers after two seconds: the one harvest holds its slot that long.
    config.engines[2].url = Utf16ToUtf8(
        ReplaceAll(Utf8ToUtf16(config.engines[2].url), u"/timed/200/", u"/timed/2000/"));
  }));
  std::thread first([&] { RunSearchHere(u"第一"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const HttpResponse busy = Get("/search.asp?keyword=" + FormEncoded(u"第二"));
  EXPECT_EQ(busy.status, 503);
  EXPECT_FALSE(HeaderOf(busy, "Retry-After").empty());
  EXPECT_THAT(PageText(busy), HasSubstr("网站繁忙"));
  // A search of the keyword in flight is no new harvest: it joins.
  const HttpResponse joined = Get("/search.asp?keyword=" + FormEncoded(u"第一"));
  EXPECT_EQ(joined.status, 200);
  EXPECT_THAT(PageText(joined), HasSubstr("data-state=\"harvest\""));
  first.join();
}

// A harvest whose thread cannot start gives its reservation back at once: the search is
// refused as busy and counted as the site's fault, and nothing stays held (the slot, the
// keyword's place, the lease, a fresh row), so the next search harvests.
TEST_F(HarvestTest, AHarvestWhoseThreadCannotStartGivesItsReservationBack) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    WithoutTheBlockedEngine(config);
    config.harvest.max_in_flight = 1;
    config.harvest.queue = 0;
  }));
  env_->FailThreads(true);
  const SearchRun refused = RunSearchHere(u"软件");
  env_->FailThreads(false);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.retry_after, std::chrono::seconds(5));
  EXPECT_EQ(router_->harvests().Find(KeywordEncode(u"软件")), nullptr);
  EXPECT_THAT(Log(), Contains(HasSubstr("no thread for the harvest of 软件")));
  EXPECT_EQ(site_->health().SiteFaults().count, 1u);
  EXPECT_EQ(demo_->Total(), 0);

  const SearchRun harvested = RunSearchHere(u"软件");
  EXPECT_EQ(harvested.status, 200) << harvested.error;
  EXPECT_FALSE(harvested.from_cache);
  EXPECT_EQ(harvested.items.size(), 29u);
}

// Whatever a harvest throws ends at the edge of its thread: the harvest fails as the site's
// fault, under a reference, nothing is cached, and the host goes on harvesting.
TEST_F(HarvestTest, WhatAHarvestThrowsEndsTheHarvestNotTheProcess) {
  const auto failing = std::make_shared<std::atomic<bool>>(true);
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine, [failing](ClassRegistry& registry) {
    const ClassRegistry::Factory library = registry.FactoryOf(u"Vantiquery.Polymerizer");
    registry.Register(u"Vantiquery.Polymerizer",
                      [failing, library]() -> std::shared_ptr<ScriptObject> {
                        if (*failing) throw std::runtime_error("the aggregation ran out of luck");
                        return library();
                      });
  }));
  const SearchRun failed = RunSearchHere(u"软件");
  EXPECT_EQ(failed.status, 502);
  EXPECT_THAT(failed.error, HasSubstr("编号 R"));
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr(IncidentReference(failed.error)),
                                    HasSubstr("the aggregation ran out of luck"))));
  EXPECT_EQ(site_->health().SiteFaults().count, 1u);
  EXPECT_FALSE(AnySuspended());

  *failing = false;
  const SearchRun harvested = RunSearchHere(u"软件");
  EXPECT_EQ(harvested.status, 200) << harvested.error;
  EXPECT_FALSE(harvested.from_cache);  // the failed harvest left the row stale
  EXPECT_EQ(harvested.items.size(), 29u);
}

// Two hosts on one site folder and one store: a keyword searched on both at once is
// harvested once, and both answer it whole.
TEST_F(HarvestTest, TwoHostsHarvestAKeywordOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine));
  SiteConfig config = site_->config();
  Result<std::unique_ptr<Site>> other = Site::Open(config, {});
  ASSERT_TRUE(other.ok()) << other.error();
  HarvestCoordinator other_harvests(**other);
  SearchRun here;
  SearchRun there;
  std::thread on_this_host([&] { here = RunSearchHere(u"两台"); });
  std::thread on_the_other(
      [&] { there = RunSearch(**other, other_harvests, u"两台", false, "127.0.0.2"); });
  on_this_host.join();
  on_the_other.join();
  EXPECT_EQ(here.items.size(), 29u) << here.status << " " << here.error;
  EXPECT_EQ(there.items.size(), 29u) << there.status << " " << there.error;
  EXPECT_TRUE(here.from_cache || there.from_cache);
  EXPECT_EQ(demo_->Count("/gbk/s"), 1);
  EXPECT_EQ(KeywordRows(u"两台"), 1);
}

// A host that stopped in the middle of a harvest leaves its engine result files; the next
// host to start removes them, and only those old enough to belong to no harvest in flight.
TEST_F(HarvestTest, EngineFilesOfUnfinishedHarvestsAreSweptAtStart) {
  std::filesystem::create_directories(folder_ / "Temp");
  folder_.WriteBytes("Temp/1_old.xml", "left by a host that stopped");
  folder_.WriteBytes("Temp/2_new.xml", "a harvest on another host, now");
  folder_.WriteBytes("Temp/notes.txt", "not an engine file");
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  std::filesystem::last_write_time(folder_ / "Temp/1_old.xml", long_ago);
  std::filesystem::last_write_time(folder_ / "Temp/notes.txt", long_ago);
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine));
  const HarvestCoordinator harvests(*site_);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Temp/1_old.xml"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "Temp/2_new.xml"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "Temp/notes.txt"));
  EXPECT_THAT(Log(), Contains(HasSubstr("removed 1 engine result files")));
}

// Another process holding the keyword store's write lock does not hold an I/O thread: a
// cached search there gives up its wait at once and moves to the waiting pool, and the
// static pages are answered meanwhile. Once the lock is gone, the search is answered.
TEST_F(HarvestTest, ABusyStoreDoesNotHoldAnIoThread) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(WithoutTheBlockedEngine));
  ASSERT_EQ(RunSearchHere(u"软件").items.size(), 29u);
  const std::string target = "/search.asp?keyword=" + FormEncoded(u"软件");
  {
    const auto other_process =
        MakeSqliteConnector(SqliteSettings{(folder_ / site_->config().database.data_folder), {}});
    const auto holder =
        other_process->Open(u"Database=" + Utf8ToUtf16(site_->config().database.name), 5);
    holder->Execute(u"BEGIN IMMEDIATE", {});
    HttpRequest quick = Request("GET", target);
    quick.may_wait = false;
    const HttpResponse moved = router_->Handle(quick);
    EXPECT_TRUE(static_cast<bool>(moved.continue_where_it_may_wait));
    EXPECT_EQ(Get("/").status, 200);
    // Where it may wait, a wait that runs out (here made short) is a 503 page that says
    // so, with the reference under which the log holds the store's error.
    HttpRequest waiting = Request("GET", target);
    waiting.may_wait = true;
    const ScopedStoreWaitLimit short_wait(std::chrono::milliseconds(20));
    const HttpResponse busy = router_->Handle(waiting);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(HeaderOf(busy, "Retry-After"), "5");
    const std::string page = PageText(busy);
    EXPECT_THAT(page, HasSubstr("关键词库暂时无法使用"));
    EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("[" + IncidentReference(page) + "]"),
                                      HasSubstr("database is locked"))));
    holder->Execute(u"ROLLBACK", {});
  }
  const HttpResponse answered = Get(target);
  EXPECT_EQ(answered.status, 200);
  EXPECT_THAT(PageText(answered), HasSubstr("search.html?keyword="));
}

}  // namespace
}  // namespace vantiquery
