// The JSON interface through the site's handler, over the demo engines.

#include "host/pages/api_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <thread>
#include <vector>

#include "src/frame/keyword_forms.h"
#include "tests/host/site_test_support.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A whole search on the server, then the same one answered from the cache; the cache is
// the one the search page uses.
TEST_F(SiteTest, ApiSearchHarvestsThenAnswersFromTheCache) {
  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.harvest.anew_window_seconds = 0; }));
  // The interface reads its query in UTF-8 whatever the site's code page.
  const std::string q = FormEncoded(u"软件", kCodePageUtf8);
  const HttpResponse first = Get("/api/search?q=" + q);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(HeaderOf(first, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(HeaderOf(first, "Cache-Control"), "no-store");
  const std::string& json = first.body;
  EXPECT_THAT(json, StartsWith(R"({"keyword":"软件","fromCache":false,"count":29,"page":1,)"
                               R"("perPage":10,"pages":3,"items":[)"));
  EXPECT_THAT(json, HasSubstr(R"({"url":")" + DemoUrl("/page/common/1?k=%E8%BD%AF%E4%BB%B6") +
                              R"(","title":"关于“软件”的资料 第1篇 - )"));
  EXPECT_THAT(json, HasSubstr(R"("id":1,"name":"国标搜索","outcome":"items","items":10)"));
  EXPECT_THAT(json, HasSubstr(R"("id":2,"name":"万维搜索","outcome":"items","items":10)"));
  EXPECT_THAT(json, HasSubstr(R"("id":3,"name":"慢速搜索","outcome":"items","items":10)"));
  EXPECT_THAT(json, HasSubstr(R"("id":4,"name":"受限搜索","outcome":"blocked","items":0)"));
  EXPECT_THAT(json, HasSubstr(R"("detail":"status 403"})"));
  EXPECT_THAT(json, Not(HasSubstr(R"("error")")));
  EXPECT_EQ(json.back(), '\n');
  const int fetched = demo_->Total();
  EXPECT_EQ(fetched, 4);

  const HttpResponse second = Get("/api/search?q=" + q);
  EXPECT_EQ(second.status, 200);
  EXPECT_THAT(second.body,
              StartsWith(R"({"keyword":"软件","fromCache":true,"count":29,"page":1,)"));
  // No engine was asked: what each brought to the cached result.
  EXPECT_THAT(second.body, HasSubstr(R"({"name":"国标搜索","outcome":"cached","items":10})"));
  EXPECT_THAT(second.body, HasSubstr(R"({"name":"慢速搜索","outcome":"cached","items":10})"));
  EXPECT_EQ(demo_->Total(), fetched);

  // The search page finds the same cache.
  const std::string page = PageText(Get("/search.asp?keyword=" + FormEncoded(u"软件")));
  EXPECT_THAT(page, HasSubstr("location.replace('search.html?keyword=C8EDBCFE&tn=29')"));
  EXPECT_EQ(demo_->Total(), fetched);

  // anew=1 harvests whatever the cache holds; the blocked engine is suspended by now.
  const HttpResponse anew = Get("/api/search?q=" + q + "&anew=1");
  EXPECT_THAT(anew.body, HasSubstr(R"("fromCache":false)"));
  EXPECT_THAT(anew.body, HasSubstr(R"("id":4,"name":"受限搜索","outcome":"suspended")"));
  EXPECT_EQ(demo_->Count("/blocked/s"), 1);
}

// The interface gives a page of the merged items at a time, each with its engines as a
// list; a page number or size that is not one is refused.
TEST_F(SiteTest, ApiSearchGivesAPageOfTheItems) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::string q = "/api/search?q=" + FormEncoded(u"软件", kCodePageUtf8);
  ASSERT_EQ(Get(q).status, 200);
  const struct {
    const char* query;
    size_t items;
    size_t pages;
  } cases[] = {{"&page=3", 9, 3},
               {"&page=2&per_page=20", 9, 2},
               {"&per_page=100", 29, 1},
               {"&page=9", 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const boost::json::value json = boost::json::parse(Get(q + c.query).body);
    EXPECT_EQ(json.at("items").as_array().size(), c.items);
    EXPECT_EQ(json.at("pages").as_int64(), static_cast<int64_t>(c.pages));
    EXPECT_EQ(json.at("count").as_int64(), 29);
  }
  const boost::json::value first = boost::json::parse(Get(q).body);
  const boost::json::array& sources = first.at("items").at(1).at("sources").as_array();
  ASSERT_EQ(sources.size(), 2u);  // the address both the GBK and the UTF-8 engines found
  EXPECT_EQ(sources[0].at("engine").as_string(), "国标搜索");
  EXPECT_EQ(sources[0].at("rank").as_int64(), 1);
  EXPECT_EQ(sources[1].at("engine").as_string(), "万维搜索");
  for (const char* wrong : {"&page=0", "&page=x", "&per_page=101", "&per_page=", "&page=-1"}) {
    SCOPED_TRACE(wrong);
    const HttpResponse refused = Get(q + wrong);
    EXPECT_EQ(refused.status, 400);
    EXPECT_THAT(refused.body, HasSubstr("must be a whole number from 1 to"));
  }
}

TEST(ParseSourcesTest, NamesAndRanks) {
  const struct {
    std::u16string text;
    std::vector<std::pair<std::u16string, int>> sources;
  } cases[] = {
      {u"国标搜索 1，万维搜索 12", {{u"国标搜索", 1}, {u"万维搜索", 12}}},
      {u"An Engine 3", {{u"An Engine", 3}}},
      {u"无名次", {{u"无名次", 0}}},
      {u"", {}},
      {u"，，甲 2，", {{u"甲", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::vector<std::pair<std::u16string, int>> got;
    for (const ItemSource& source : ParseSources(c.text))
      got.emplace_back(source.engine, source.rank);
    EXPECT_EQ(got, c.sources);
  }
}

// A keyword the browser searched first is in the cache for the interface.
TEST_F(SiteTest, ApiSearchHonoursTheSearchPagesCache) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::string keyword = FormEncoded(u"数据");
  BrowserGet("/search.asp?keyword=" + keyword);
  for (int engine = 1; engine <= 4; ++engine) {
    BrowserGet("/download.asp?id=" + std::to_string(engine) + "&keyword=" + keyword);
  }
  BrowserGet("/polymerizer.asp?keyword=" + keyword);
  const int fetched = demo_->Total();
  const HttpResponse answer = Get("/api/search?q=" + FormEncoded(u"数据", kCodePageUtf8));
  EXPECT_THAT(answer.body, StartsWith(R"({"keyword":"数据","fromCache":true,"count":29)"));
  EXPECT_EQ(demo_->Total(), fetched);
}

TEST_F(SiteTest, ApiRelatedAndStats) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const HttpResponse related = Get("/api/related?q=" + FormEncoded(u"软件", kCodePageUtf8));
  EXPECT_EQ(related.status, 200);
  EXPECT_EQ(HeaderOf(related, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_THAT(related.body, StartsWith(R"({"keyword":"软件","related":["软件 教程",)"));
  EXPECT_THAT(related.body, HasSubstr(R"("软件 对比"]})"));

  // Keywords are compared without the case of A-Z.
  const HttpResponse upper = Get("/api/related?q=ABC");
  EXPECT_THAT(upper.body, StartsWith(R"({"keyword":"abc","related":["abc 教程",)"));

  const HttpResponse before = Get("/api/stats");
  EXPECT_EQ(before.status, 200);
  EXPECT_THAT(before.body, HasSubstr(R"({"id":4,"name":"受限搜索","enabled":true,)"
                                     R"("requests":0,"withItems":0,"items":0,"outcomes":{})"));
  EXPECT_THAT(before.body, Not(HasSubstr("suspended")));

  EXPECT_THAT(before.body, HasSubstr(R"("siteFaults":{"count":0})"));
  RunSearchHere(u"abc");
  const HttpResponse after = Get("/api/stats");
  EXPECT_THAT(after.body, HasSubstr(R"({"id":1,"name":"国标搜索","enabled":true,)"
                                    R"("requests":1,"withItems":1,"items":10,)"
                                    R"("outcomes":{"items":1},)"));
  EXPECT_THAT(after.body, HasSubstr(R"("outcomes":{"blocked":1},)"));
  EXPECT_THAT(after.body, HasSubstr(R"("consecutiveFailures":0,"suspended":{"seconds":)"));
  // Its one route rests, for the block's reason.
  EXPECT_THAT(after.body,
              HasSubstr(R"("reason":"被搜索引擎拒绝（status 403）"},"last":"status 403",)"
                        R"("noItemsInARow":0,"layoutChanged":false,"routes":[{"route":"direct",)"
                        R"("state":"resting","reason":"被搜索引擎拒绝（status 403）","seconds":)"));

  // A site without a related-keyword source has none to give.
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) { config.related.url = ""; }));
  EXPECT_EQ(Get("/api/related?q=abc").body, "{\"keyword\":\"abc\",\"related\":[]}\n");
}

// Keywords of one code share a related-keyword file: each gets its own words, through the
// JSON interface, related.asp and the suggestions, however they take turns.
TEST_F(SiteTest, RelatedWordsAreTheKeywordsOwnWhenItsCodeIsShared) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  ASSERT_EQ(KeywordEncode(u"软件12"), KeywordEncode(u"软件21"));
  const auto api = [&](const std::u16string& keyword) {
    return Get("/api/related?q=" + FormEncoded(keyword, kCodePageUtf8)).body;
  };
  EXPECT_THAT(api(u"软件12"), StartsWith(R"({"keyword":"软件12","related":["软件12 教程",)"));
  EXPECT_THAT(api(u"软件21"), StartsWith(R"({"keyword":"软件21","related":["软件21 教程",)"));
  EXPECT_THAT(PageText(Get("/related.asp?keyword=" + FormEncoded(u"软件12"))),
              HasSubstr("软件12 教程"));
  EXPECT_THAT(PageText(Get("/related.asp?keyword=" + FormEncoded(u"软件12"))),
              Not(HasSubstr("软件21")));
  // The file holds 软件12's words now: 软件21's suggestions do not take them.
  EXPECT_THAT(Get("/api/suggest?q=" + FormEncoded(u"软件21", kCodePageUtf8)).body,
              Not(HasSubstr("软件12")));

  // Asked for at once, each still gets its own.
  std::vector<std::string> answers(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] { answers[i] = api(i % 2 == 0 ? u"软件12" : u"软件21"); });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_THAT(answers[i], HasSubstr(i % 2 == 0 ? "\"软件12 教程\"" : "\"软件21 教程\""));
    EXPECT_THAT(answers[i], Not(HasSubstr(i % 2 == 0 ? "软件21" : "软件12")));
  }
}

TEST_F(SiteTest, ApiRefusesAMissingOrLongKeyword) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const struct {
    std::string target;
    int status;
    const char* error;
  } cases[] = {
      {"/api/search", 400, "the parameter q (the keyword) is missing"},
      {"/api/search?q=", 400, "the parameter q (the keyword) is missing"},
      {"/api/search?keyword=abc", 400, "the parameter q (the keyword) is missing"},
      {"/api/related", 400, "the parameter q (the keyword) is missing"},
      {"/api/search?q=" + std::string(201, 'a'), 400, "the keyword is longer than 200"},
      {"/api/related?q=" + std::string(201, 'a'), 400, "the keyword is longer than 200"},
      {"/api/search?q=%27%22", 400, "the keyword is empty"},  // nothing left once cleaned
      {"/api/searches", 404, "no such address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse response = Get(c.target);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(HeaderOf(response, "Content-Type"), "application/json; charset=utf-8");
    EXPECT_THAT(response.body, HasSubstr(R"("error":")" + std::string(c.error)));
  }
  EXPECT_EQ(demo_->Total(), 0);
}

// An item's address is marked as a web address or not: a client need not guess whether
// what an engine put there may be linked to.
TEST(SearchRunJsonTest, MarksTheAddressesThatAreNotWebAddresses) {
  SearchRun run;
  run.keyword = u"k";
  for (const char16_t* url : {u"http://a.example/", u"HTTPS://b.example/", u"javascript:alert(1)",
                              u"data:text/html,x", u"vbscript:x", u" http://c.example/"}) {
    run.items.push_back(IndexItem{u"e", url, u"t", u"c"});
  }
  const boost::json::value json = boost::json::parse(SearchRunJson(run));
  const boost::json::array& items = json.at("items").as_array();
  ASSERT_EQ(items.size(), 6u);
  const bool web[] = {true, true, false, false, false, false};
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(std::string(items[i].at("url").as_string()));
    EXPECT_EQ(items[i].at("web").as_bool(), web[i]);
  }
}

// What the results page asks of a keyword: its words, and the last harvest of it here
// with each engine's failure in the site's language; none before any harvest.
TEST_F(SiteTest, ApiKeywordGivesTheWordsAndTheLastHarvest) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::string q = FormEncoded(u"软件 测试", kCodePageUtf8);
  const boost::json::value before = boost::json::parse(Get("/api/keyword?q=" + q).body);
  EXPECT_EQ(before.at("keyword").as_string(), "软件 测试");
  const boost::json::array& words = before.at("words").as_array();
  ASSERT_FALSE(words.empty());
  std::string joined;
  for (const boost::json::value& word : words) joined += std::string(word.as_string());
  EXPECT_EQ(joined, "软件测试");  // every character of the keyword, in its words, once
  EXPECT_TRUE(before.at("harvest").is_null());

  ASSERT_EQ(Get("/api/search?q=" + q).status, 200);
  const HttpResponse after = Get("/api/keyword?q=" + q);
  EXPECT_EQ(after.status, 200);
  const boost::json::value parsed = boost::json::parse(after.body);
  const boost::json::object& harvest = parsed.at("harvest").as_object();
  EXPECT_GT(harvest.at("seconds").to_number<double>(), 0);
  const boost::json::array& engines = harvest.at("engines").as_array();
  ASSERT_EQ(engines.size(), 4u);
  EXPECT_EQ(engines[0].at("name").as_string(), "国标搜索");
  EXPECT_TRUE(engines[0].at("answered").as_bool());
  EXPECT_EQ(engines[0].at("items").as_int64(), 10);
  EXPECT_EQ(engines[0].at("reason").as_string(), "");
  EXPECT_FALSE(engines[3].at("answered").as_bool());
  EXPECT_EQ(engines[3].at("reason").as_string(), "被搜索引擎拒绝（status 403）");

  EXPECT_EQ(Get("/api/keyword").status, 400);
}

// Suggestions come from keywords a harvest cached, the most searched first; the prefix's
// own LIKE wildcards match only themselves; a browser's words in the site's code page
// are read as such.
TEST_F(SiteTest, ApiSuggestOffersCachedKeywordsThatBeginSo) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  for (const char16_t* keyword : {u"软件", u"软件测试", u"软件测试", u"硬件"}) {
    ASSERT_EQ(RunSearchHere(keyword).status, 200);
  }
  demo_server_->Stop();
  ASSERT_EQ(RunSearchHere(u"软件失败").status, 502);  // nothing cached: never suggested
  const auto suggest = [&](const std::string& query) {
    const HttpResponse answer = Get("/api/suggest?" + query);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(HeaderOf(answer, "Content-Type"), "application/x-suggestions+json; charset=utf-8");
    return answer.body;
  };
  const struct {
    const char* label;
    std::string query;
    std::string answer;
  } cases[] = {
      {"the most searched first", "q=" + FormEncoded(u"软", kCodePageUtf8),
       R"(["软",["软件测试","软件"]])"},
      {"in the site's code page", "ie=site&q=" + FormEncoded(u"硬"), R"(["硬",["硬件"]])"},
      {"a wildcard is itself", "q=%25", R"(["%",[]])"},
      {"an underscore is itself", "q=_", R"(["_",[]])"},
      {"nothing typed", "q=", R"(["",[]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(suggest(c.query), c.answer + "\n");
  }
}
}  // namespace
}  // namespace vantiquery
