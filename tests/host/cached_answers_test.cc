// The answers of cached searches kept in memory: given while fresh, forgotten when a
// harvest of their code begins or their time is up, and their hits added to the store.

#include "host/search/cached_answers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/frame/keyword_forms.h"
#include "src/frame/text.h"
#include "src/search/keyword_store.h"
#include "tests/host/site_test_support.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

class CachedAnswersTest : public SiteTest {
 protected:
  // The Hot count of the keyword's row.
  int Hits(const std::u16string& keyword) {
    std::unique_ptr<SqlConnection> store = site_->OpenStore();
    const ScriptValue params[] = {ScriptValue(KeywordEncode(keyword))};
    const SqlRows rows = store->Execute(u"SELECT Hot FROM Keyword WHERE KeywordCode = ?", params);
    return rows.rows.empty() ? -1 : rows.Get(0, u"Hot").ToInt32();
  }

  void AddRow(const std::u16string& keyword) {
    std::unique_ptr<SqlConnection> store = site_->OpenStore();
    AddKeyword(*store, keyword, KeywordEncode(keyword), site_->Now());
  }

  // Dates the keyword's row `days` back, behind the host's back.
  void AgeRow(const std::u16string& keyword, double days) {
    std::unique_ptr<SqlConnection> store = site_->OpenStore();
    const ScriptValue params[] = {ScriptValue(DateTime{site_->Now().serial - days}),
                                  ScriptValue(KeywordEncode(keyword))};
    store->Execute(u"UPDATE Keyword SET UpdateTime = ? WHERE KeywordCode = ?", params);
  }

  static HttpResponse Answer(std::string body) {
    HttpResponse answer;
    answer.body = std::move(body);
    return answer;
  }

  DateTime InDays(double days) const { return DateTime{site_->Now().serial + days}; }
};

// A search of a cached keyword keeps its answer: the next ones are the same bytes, given
// without the store (a row made stale behind the host's back does not change them until
// the answer's time is up), and their hits reach the keyword's row.
TEST_F(CachedAnswersTest, ACachedSearchIsAnsweredFromMemoryWithItsHitsCounted) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::u16string keyword = u"软件";
  ASSERT_EQ(RunSearchHere(keyword).items.size(), 29u);
  const std::string target = "/search.asp?keyword=" + FormEncoded(keyword);

  const HttpResponse first = Get(target);
  EXPECT_EQ(first.status, 200);
  EXPECT_THAT(PageText(first),
              HasSubstr("<Script>location.replace('search.html?keyword=C8EDBCFE&tn=29');"));
  EXPECT_THAT(PageText(first), HasSubstr("data-state=\"redirect\""));
  EXPECT_EQ(HeaderOf(first, "Set-Cookie"), "");
  const int hits_after_first = Hits(keyword);

  AgeRow(keyword, 1000);
  const int fetched = demo_->Total();
  std::vector<std::thread> searches;
  std::vector<std::string> bodies(40);
  for (size_t i = 0; i < bodies.size(); ++i) {
    searches.emplace_back([&, i] { bodies[i] = Get(target).body; });
  }
  for (std::thread& search : searches) search.join();
  for (const std::string& body : bodies) EXPECT_EQ(body, first.body);
  EXPECT_EQ(demo_->Total(), fetched);

  router_->answers().FlushHits();
  EXPECT_EQ(Hits(keyword), hits_after_first + 40);
}

// Asked anew, the keyword is harvested again: the answer kept for it is forgotten as the
// harvest begins, and the searches that follow join that harvest.
TEST_F(CachedAnswersTest, AHarvestOfTheCodeForgetsItsAnswers) {
  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.harvest.anew_window_seconds = 0; }));
  const std::u16string keyword = u"浏览";
  ASSERT_EQ(RunSearchHere(keyword).items.size(), 29u);
  const std::string target = "/search.asp?keyword=" + FormEncoded(keyword);
  ASSERT_THAT(PageText(Get(target)), HasSubstr("data-state=\"redirect\""));

  const HttpResponse anew = BrowserGet(target + "&anew=1");
  EXPECT_THAT(PageText(anew), HasSubstr("data-state=\"harvest\""));
  EXPECT_THAT(PageText(Get(target)), HasSubstr("<iframe"));  // the harvest in flight, joined
}

TEST_F(CachedAnswersTest, AnAnswerLastsWhileFreshAndAtMostItsLifetime) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  CachedAnswers answers(*site_, std::chrono::milliseconds(200));
  const struct {
    const char* what;
    DateTime fresh_until;
    bool given;
  } cases[] = {
      {"fresh for a day", InDays(1), true},
      {"stale since a second ago", InDays(-1.0 / 86400), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answers.Keep(u"词", u"1", c.fresh_until, answers.Epoch(), Answer("kept"));
    const std::optional<HttpResponse> taken = answers.Take(u"词");
    EXPECT_EQ(taken.has_value(), c.given);
    if (taken) {
      EXPECT_EQ(taken->body, "kept");
    }
  }
  EXPECT_FALSE(answers.Take(u"另一个词").has_value());

  answers.Keep(u"词", u"1", InDays(1), answers.Epoch(), Answer("kept"));
  env_->Advance(std::chrono::milliseconds(199));
  EXPECT_TRUE(answers.Take(u"词").has_value()) << "dropped within its lifetime";
  env_->Advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(answers.Take(u"词").has_value()) << "kept past its lifetime";

  // Answers nobody asks for again are dropped once their time is up.
  for (int i = 0; i < 100; ++i) {
    answers.Keep(u"词" + DecimalText(i), u"1", InDays(1), answers.Epoch(), Answer("kept"));
  }
  answers.DropExpired();
  EXPECT_EQ(answers.Size(), 100u);
  env_->Advance(std::chrono::milliseconds(200));
  answers.DropExpired();
  EXPECT_EQ(answers.Size(), 0u);
}

// An answer whose search began before a harvest of its code is not kept: it may name the
// file that harvest replaces. Forgetting one code leaves the others.
TEST_F(CachedAnswersTest, ForgettingACodeAndAnAnswerOlderThanTheForgetting) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  CachedAnswers answers(*site_);
  answers.Keep(u"甲", u"1", InDays(1), answers.Epoch(), Answer("a"));
  answers.Keep(u"乙", u"2", InDays(1), answers.Epoch(), Answer("b"));
  const uint64_t before = answers.Epoch();
  answers.Forget(u"1");
  EXPECT_FALSE(answers.Take(u"甲").has_value());
  EXPECT_TRUE(answers.Take(u"乙").has_value());
  answers.Keep(u"甲", u"1", InDays(1), before, Answer("a"));
  EXPECT_FALSE(answers.Take(u"甲").has_value());
}

// Hits counted from many threads at once all reach the row: at the flush, and when the
// object ends with hits it has not written.
TEST_F(CachedAnswersTest, EveryHitReachesTheRow) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  AddRow(u"热词");
  const int before = Hits(u"热词");
  {
    CachedAnswers answers(*site_);
    answers.Keep(u"热词", KeywordEncode(u"热词"), InDays(1), answers.Epoch(), Answer("x"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(answers.Take(u"热词").has_value());
      });
    }
    for (std::thread& thread : threads) thread.join();
    answers.FlushHits();
    EXPECT_EQ(Hits(u"热词"), before + 400);
    for (int i = 0; i < 7; ++i) answers.Take(u"热词");
  }
  EXPECT_EQ(Hits(u"热词"), before + 407);
}

}  // namespace
}  // namespace vantiquery
