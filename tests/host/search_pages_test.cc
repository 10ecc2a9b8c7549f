// The search pages through the site's handler, over the demo engines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/library/cache_files.h"
#include "src/frame/keyword_forms.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/host/site_test_support.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The addresses of the harvest frames a search page holds.
std::vector<std::string> FrameAddresses(const std::string& page) {
  std::vector<std::string> addresses;
  constexpr std::string_view kFrame = "<iframe name=\"download\"";
  for (size_t at = page.find(kFrame); at != std::string::npos; at = page.find(kFrame, at + 1)) {
    addresses.push_back(Between(page.substr(at), "src=\"", "\""));
  }
  return addresses;
}

// What a harvest frame tells its parent page.
std::string HarvestedMessage(size_t engine, int items, const char* outcome) {
  return "parent.postMessage({vq:'harvested',id:" + std::to_string(engine) +
         ",items:" + std::to_string(items) + ",outcome:'" + outcome + "'},location.origin);";
}

// A whole search as a browser goes through it: the search page, which starts the harvest
// on the server and gives the browser its token, with the harvest frames and progress;
// each frame, reporting its engine; the aggregation; the results page and its index file;
// then the same search again, answered from the cache.
// A keyword whose cleaning leaves two spaces is cleaned once: the aggregation page takes
// the keyword the search page carries on, and sends the browser to its results.
TEST_F(SiteTest, AKeywordCleanedToTwoSpacesKeepsItsResults) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  for (const std::u16string typed : {u"软件   测试", u"a ( b"}) {
    SCOPED_TRACE(Utf16ToUtf8(typed));
    const std::string page = PageText(BrowserGet("/search.asp?keyword=" + FormEncoded(typed)));
    const std::string aggregate = Between(page, "data-aggregate=\"/", "\"");
    ASSERT_THAT(aggregate, HasSubstr("++"));  // the cleaned keyword holds two spaces
    std::string target = "/" + aggregate;
    for (size_t at = target.find("&amp;"); at != std::string::npos; at = target.find("&amp;")) {
      target.replace(at, 5, "&");
    }
    const HttpResponse results = BrowserGet(target);
    EXPECT_EQ(results.status, 200);
    EXPECT_THAT(PageText(results), HasSubstr("location.replace('search.html?keyword="));
    EXPECT_THAT(PageText(results), HasSubstr("&tn=29"));
  }
}

TEST_F(SiteTest, AWholeSearchInTheOrderABrowserFollows) {
  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.harvest.anew_window_seconds = 0; }));
  const std::string keyword = FormEncoded(u"软件");
  ASSERT_EQ(keyword, "%C8%ED%BC%FE");
  const std::string code = Utf16ToUtf8(KeywordEncode(u"软件"));

  const HttpResponse search = BrowserGet("/search.asp?keyword=" + keyword);
  EXPECT_EQ(search.status, 200);
  EXPECT_EQ(HeaderOf(search, "Content-Type"), "text/html; charset=gbk");
  EXPECT_THAT(HeaderOf(search, "Set-Cookie"),
              AllOf(StartsWith("vq_harvest_" + code + "=v1."), HasSubstr("; Path=/; Max-Age="),
                    HasSubstr("; HttpOnly; SameSite=Strict")));
  const std::string page = PageText(search);
  EXPECT_THAT(page, HasSubstr("<title>搜索 软件 - Vantiquery</title>"));
  const std::string progress = Between(page, "<section id=\"progress\"", "</section>");
  EXPECT_THAT(progress,
              HasSubstr("data-aggregate=\"/polymerizer.asp?keyword=%C8%ED%BC%FE&amp;t=v1."));
  EXPECT_THAT(progress, HasSubstr("data-limit=\"10\""));
  EXPECT_THAT(progress, HasSubstr("<span class=\"done\">0</span>"));
  // The frames' messages are caught from the page's head on, before any frame can end.
  EXPECT_LT(page.find("addEventListener('message'"), page.find("<iframe"));
  EXPECT_THAT(page, HasSubstr("<script src=\"/js/progress.js\" data-state=\"harvest\">"));
  const std::vector<std::string> frames = FrameAddresses(page);
  ASSERT_THAT(frames, ElementsAre("download.asp?id=1&keyword=%C8%ED%BC%FE",
                                  "download.asp?id=2&keyword=%C8%ED%BC%FE",
                                  "download.asp?id=3&keyword=%C8%ED%BC%FE",
                                  "download.asp?id=4&keyword=%C8%ED%BC%FE"));

  const char* const outcomes[] = {"items", "items", "items", "blocked"};
  for (size_t engine = 1; engine <= frames.size(); ++engine) {
    SCOPED_TRACE(frames[engine - 1]);
    const HttpResponse frame = BrowserGet("/" + frames[engine - 1]);
    EXPECT_EQ(frame.status, 200);
    EXPECT_EQ(HeaderOf(frame, "Content-Type"), "text/html; charset=gbk");
    const bool blocked = engine == 4;
    EXPECT_THAT(PageText(frame),
                HasSubstr(HarvestedMessage(engine, blocked ? 0 : 10, outcomes[engine - 1])));
  }

  // The aggregation: 30 items, of which the GBK and the UTF-8 engines share one address.
  const HttpResponse aggregate = BrowserGet("/polymerizer.asp?keyword=" + keyword);
  EXPECT_EQ(aggregate.status, 200);
  EXPECT_EQ(HeaderOf(aggregate, "Content-Type"), "text/html; charset=gbk");
  EXPECT_THAT(PageText(aggregate),
              HasSubstr("<Script>location.replace('search.html?keyword=C8EDBCFE&tn=29');"));
  EXPECT_THAT(PageText(aggregate), HasSubstr("href=\"/search.html?keyword=C8EDBCFE\""));
  // The same way on, for the search page's script that reads the answer.
  EXPECT_THAT(PageText(aggregate),
              HasSubstr("data-results=\"search.html?keyword=C8EDBCFE&amp;tn=29\""));
  // Each engine was asked once, by the server; the frames and the aggregation only report.
  EXPECT_EQ(demo_->Count("/gbk/s"), 1);
  EXPECT_EQ(demo_->Count("/utf8/search"), 1);
  EXPECT_EQ(demo_->Count("/timed/200/search"), 1);
  EXPECT_EQ(demo_->Count("/blocked/s"), 1);
  const std::optional<std::vector<IndexItem>> items = ReadIndexItems(*site_, u"软件");
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 29u);
  size_t shared = 0;
  for (const IndexItem& item : *items) {
    if (item.url != Utf8ToUtf16(DemoUrl("/page/common/1?k=%E8%BD%AF%E4%BB%B6"))) continue;
    ++shared;
    EXPECT_NE(item.source.find(u"国标搜索"), std::u16string::npos) << Utf16ToUtf8(item.source);
    EXPECT_NE(item.source.find(u"万维搜索"), std::u16string::npos) << Utf16ToUtf8(item.source);
  }
  EXPECT_EQ(shared, 1u);

  // The results page the browser is sent to, and the index file it reads.
  const HttpResponse results = Get("/search.html?keyword=C8EDBCFE&tn=29");
  EXPECT_EQ(results.status, 200);
  EXPECT_EQ(HeaderOf(results, "Content-Type"), "text/html; charset=gbk");
  EXPECT_THAT(PageText(results), HasSubstr("<body data-index=\"index\">"));
  const HttpResponse index = Get("/index/" + code + ".xml");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(HeaderOf(index, "Content-Type"), "text/xml");
  EXPECT_EQ(index.file_path, folder_ / ("index/" + code + ".xml"));
  EXPECT_TRUE(std::filesystem::is_regular_file(index.file_path));

  // The same search again is answered from the cache: straight on to the results.
  const int fetched = demo_->Total();
  const HttpResponse again = BrowserGet("/search.asp?keyword=" + keyword);
  EXPECT_EQ(again.status, 200);
  const std::string again_page = PageText(again);
  EXPECT_THAT(again_page,
              HasSubstr("<Script>location.replace('search.html?keyword=C8EDBCFE&tn=29');"));
  EXPECT_THAT(again_page, Not(HasSubstr("<iframe")));
  EXPECT_THAT(again_page, HasSubstr("data-state=\"redirect\""));
  EXPECT_EQ(HeaderOf(again, "Set-Cookie"), "");
  EXPECT_EQ(demo_->Total(), fetched);

  // Asked anew, the engines are harvested again.
  const HttpResponse anew = BrowserGet("/search.asp?keyword=" + keyword + "&anew=1");
  EXPECT_EQ(FrameAddresses(PageText(anew)).size(), 4u);
  EXPECT_THAT(PageText(anew), HasSubstr("data-state=\"harvest\""));
  EXPECT_THAT(PageText(BrowserGet("/polymerizer.asp?keyword=" + keyword)),
              HasSubstr("search.html?keyword=C8EDBCFE&tn=29"));
  EXPECT_EQ(demo_->Count("/gbk/s"), 2);
}

// A browser loads the harvest frames at once: each waits for its engine in the one
// harvest the search started.
TEST_F(SiteTest, TheFramesOfASearchRunAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::string keyword = FormEncoded(u"并行");
  const std::vector<std::string> frames =
      FrameAddresses(PageText(BrowserGet("/search.asp?keyword=" + keyword)));
  ASSERT_EQ(frames.size(), 4u);
  std::vector<std::string> answers(frames.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < frames.size(); ++i) {
    threads.emplace_back([&, i] { answers[i] = PageText(BrowserGet("/" + frames[i])); });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t engine = 1; engine <= 3; ++engine) {
    EXPECT_THAT(answers[engine - 1], HasSubstr(HarvestedMessage(engine, 10, "items")));
  }
  EXPECT_THAT(answers[3], HasSubstr(HarvestedMessage(4, 0, "blocked")));
  EXPECT_THAT(PageText(BrowserGet("/polymerizer.asp?keyword=" + keyword)),
              HasSubstr("search.html?keyword=B2A2D0D0&tn=29"));
}

// A fresh keyword whose index file is gone is sent back to be harvested anew.
TEST_F(SiteTest, AFreshKeywordWithoutItsIndexFileIsHarvestedAnew) {
  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.harvest.anew_window_seconds = 0; }));
  ASSERT_EQ(RunSearchHere(u"软件", false).items.size(), 29u);
  const std::string file = folder_ / ("index/" + Utf16ToUtf8(KeywordEncode(u"软件")) + ".xml");
  ASSERT_TRUE(std::filesystem::remove(file));

  const HttpResponse search = Get("/search.asp?keyword=" + FormEncoded(u"软件"));
  EXPECT_EQ(search.status, 200);
  const std::string page = PageText(search);
  EXPECT_THAT(page,
              HasSubstr("<Script>location.replace('search.asp?keyword=%C8%ED%BC%FE&anew=1')"));
  EXPECT_THAT(page, HasSubstr("data-state=\"anew\""));
  EXPECT_THAT(page, Not(HasSubstr("<iframe")));

  // The server's own search does the same by itself.
  const SearchRun run = RunSearchHere(u"软件", false);
  EXPECT_FALSE(run.from_cache);
  EXPECT_EQ(run.harvests.size(), 4u);
  EXPECT_EQ(run.items.size(), 29u);
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A site in UTF-8 reads its queries and writes its pages in UTF-8.
TEST_F(SiteTest, ASiteInUtf8) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) { config.site.code_page = 65001; }));
  const std::string keyword = FormEncoded(u"软件", kCodePageUtf8);
  const HttpResponse search = BrowserGet("/search.asp?keyword=" + keyword);
  EXPECT_EQ(search.status, 200);
  EXPECT_EQ(HeaderOf(search, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(PageText(search), HasSubstr("<h1>正在搜索 <q>软件</q></h1>"));
  EXPECT_THAT(FrameAddresses(PageText(search)),
              Contains("download.asp?id=1&keyword=%E8%BD%AF%E4%BB%B6"));
  // The GBK engine still gets the keyword in GBK.
  EXPECT_THAT(PageText(BrowserGet("/download.asp?id=1&keyword=" + keyword)),
              HasSubstr(HarvestedMessage(1, 10, "items")));

  const HttpResponse home = Get("/");
  EXPECT_EQ(HeaderOf(home, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(BodyText(home, kCodePageUtf8), HasSubstr("<meta charset=\"utf-8\">"));
  EXPECT_THAT(BodyText(home, kCodePageUtf8), HasSubstr("accept-charset=\"utf-8\""));
}

// The keyword a page takes: cleaned, at most 200 characters; anew a number; GET only.
TEST_F(SiteTest, RefusesWhatASearchPageDoesNotTake) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::string longest(200, 'a');
  const struct {
    const char* label;
    std::string method;
    std::string target;
    int status;
    const char* text;  // in the answer
  } cases[] = {
      {"a keyword of 201 characters", "GET", "/search.asp?keyword=" + longest + "a", 400,
       "关键词最多 200 个字符"},
      {"201 characters of GBK", "GET",
       "/search.asp?keyword=" + FormEncoded(std::u16string(201, u'中')), 400, "关键词太长"},
      {"the aggregation of a long keyword", "GET", "/polymerizer.asp?keyword=" + longest + "a", 400,
       "关键词太长"},
      {"anew not a number", "GET", "/search.asp?keyword=abc&anew=yes", 400, "anew 应为数字"},
      {"anew empty", "GET", "/search.asp?keyword=abc&anew=", 400, "anew 应为数字"},
      {"no keyword", "GET", "/search.asp", 303, ""},
      {"a keyword of removed characters only", "GET", "/search.asp?keyword=%27%22", 303, ""},
      {"a POST", "POST", "/search.asp?keyword=abc", 405, "GET, HEAD"},
      {"a POST to the harvest frame", "POST", "/download.asp?id=1&keyword=abc", 405, ""},
      {"a POST to the snapshot", "POST", "/snapshot.asp?url=http://a/", 405, ""},
      {"no such engine", "GET", "/download.asp?id=5&keyword=abc", 400, "没有这个搜索引擎"},
      {"engine 0", "GET", "/download.asp?id=0&keyword=abc", 400, "没有这个搜索引擎"},
      {"an engine number followed by letters", "GET", "/download.asp?id=1a&keyword=abc", 400, ""},
      {"an engine number after letters", "GET", "/download.asp?id=a1&keyword=abc", 400, ""},
      {"an engine number after a sign", "GET", "/download.asp?id=-2&keyword=abc", 400, ""},
      {"a harvest without a keyword", "GET", "/download.asp?id=1", 400, ""},
      {"a harvest of a long keyword", "GET", "/download.asp?id=1&keyword=" + longest + "a", 400,
       ""},
      {"a snapshot without an address", "GET", "/snapshot.asp?keyword=abc", 400, "缺少"},
      {"a snapshot of a long keyword", "GET",
       "/snapshot.asp?url=http%3A%2F%2Fa%2F&keyword=" + longest + "a", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const HttpResponse response = Dispatch(
        Request(c.method, c.target, {{"Content-Type", "application/x-www-form-urlencoded"}}));
    EXPECT_EQ(response.status, c.status);
    EXPECT_THAT(ResponseText(response), HasSubstr(c.text));
    if (c.status == 303) {
      EXPECT_EQ(HeaderOf(response, "Location"), "/");
    }
    if (c.status == 405) {
      EXPECT_EQ(HeaderOf(response, "Allow"), "GET, HEAD");
    }
  }
  EXPECT_EQ(demo_->Total(), 0);

  // 200 characters are taken.
  const HttpResponse longest_search = Get("/search.asp?keyword=" + longest);
  EXPECT_EQ(longest_search.status, 200);
  EXPECT_EQ(FrameAddresses(PageText(longest_search)).size(), 4u);
}

// What the request brings is shown as text where it lands: the characters the site
// removes from a keyword are gone, and what stays is escaped.
TEST_F(SiteTest, AHostileKeywordIsShownAsText) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::u16string hostile = u"&lt;img src=x onerror=alert(1)&gt; \"/><script>";
  const HttpResponse search = Get("/search.asp?keyword=" + FormEncoded(hostile));
  EXPECT_EQ(search.status, 200);
  const std::string page = PageText(search);
  // ";" goes too, but "&lt" without it is still a reference to a browser: "&" is escaped.
  const std::string shown = "&amp;ltimg srcx onerroralert1&amp;gt /script";
  EXPECT_THAT(page, HasSubstr("<q>" + shown + "</q>"));
  EXPECT_THAT(page, HasSubstr("name=\"keyword\" value=\"" + shown + "\""));
  EXPECT_THAT(page, HasSubstr("<title>搜索 " + shown + " - Vantiquery</title>"));
  EXPECT_THAT(page, Not(HasSubstr(" &ltimg")));
  // The page's own two scripts, no other.
  EXPECT_EQ(Occurrences(page, "<script"), 2u);
  const std::vector<std::string> frames = FrameAddresses(page);
  ASSERT_EQ(frames.size(), 4u);
  for (const std::string& frame : frames) {
    EXPECT_EQ(frame.find_first_of("<>\"' "), std::string::npos) << frame;
  }
}

// The script string of the related keywords holds whatever words the source page gives,
// and a word cannot end it or add markup to the list.
TEST_F(SiteTest, TheRelatedScriptKeepsHostileWordsInItsString) {
  FixtureHttpServer source;
  const std::vector<std::string> hostile = {
      "\"+alert(1)+\"",
      "</script><img src=x onerror=alert(2)>",
      "back\\slash\\",
      "line\nbreak\rreturn",
      "separator\xE2\x80\xA8paragraph\xE2\x80\xA9",
      "');alert(3);('",
      "a&quot;b",
  };
  std::string html = "<html><body>";
  for (const std::string& word : hostile) html += "<a class=\"rel\">" + word + "</a>";
  for (int i = 0; i < 13; ++i) html += "<a class=\"rel\">普通的词" + std::to_string(i) + "</a>";
  html += "</body></html>";
  source.Route("/rel", {200, {{"Content-Type", "text/html; charset=utf-8"}}, html});
  ASSERT_NO_FATAL_FAILURE(OpenSite([&](SiteConfig& config) {
    config.related.url = source.Url("/rel?q=[keyword]");
    config.related.charset = "utf-8";
  }));

  const HttpResponse related = Get("/related.asp?keyword=" + FormEncoded(u"软件"));
  EXPECT_EQ(related.status, 200);
  EXPECT_EQ(HeaderOf(related, "Content-Type"), "application/javascript; charset=gbk");
  const std::u16string script = DecodeInCodePage(related.body, kCodePageGbk);
  constexpr std::u16string_view kStart = u"if(window.vqRelated)vqRelated(\"";
  constexpr std::u16string_view kEnd = u"\");\n";
  ASSERT_TRUE(script.starts_with(kStart)) << Utf16ToUtf8(script);
  ASSERT_TRUE(script.ends_with(kEnd)) << Utf16ToUtf8(script);

  // The string read as a script reads it: it must end exactly where the call closes.
  const std::u16string_view literal = std::u16string_view(script).substr(
      kStart.size(), script.size() - kStart.size() - kEnd.size());
  std::u16string value;
  for (size_t i = 0; i < literal.size(); ++i) {
    const char16_t c = literal[i];
    ASSERT_NE(c, u'"') << "the string ends early at " << i << ": " << Utf16ToUtf8(script);
    ASSERT_TRUE(c != u'\n' && c != u'\r' && c != u'\u2028' && c != u'\u2029')
        << "a line break in the string at " << i;
    if (c == u'\\') {
      ASSERT_LT(i + 1, literal.size()) << "an escape of the closing quote";
      const char16_t escaped = literal[++i];
      value.push_back(escaped == u'n' ? u'\n' : escaped == u'r' ? u'\r' : escaped);
    } else {
      value.push_back(c);
    }
  }
  // The list: one link per word, each with its two quoted attributes and nothing more.
  const std::string list = Utf16ToUtf8(value);
  const size_t words = hostile.size() + 13;
  EXPECT_EQ(Occurrences(list, "<a "), words) << list;
  EXPECT_EQ(Occurrences(list, "\""), 4 * words) << list;
  EXPECT_EQ(Occurrences(list, "<"), 2 * words + Occurrences(list, "<br>")) << list;
  EXPECT_THAT(list, HasSubstr(">普通的词12</a>"));
  EXPECT_THAT(list, HasSubstr("&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;"));

  // Without a source the page gets an empty list.
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) { config.related.url = ""; }));
  EXPECT_EQ(Get("/related.asp?keyword=abc").body, "if(window.vqRelated)vqRelated(\"\");\n");
}

// The demo's related source, in the script and through the JSON interface.
TEST_F(SiteTest, RelatedKeywordsFromTheDemoSource) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::string script = PageText(Get("/related.asp?keyword=" + FormEncoded(u"软件")));
  EXPECT_THAT(script, HasSubstr(">软件 教程</a>"));
  EXPECT_THAT(script, HasSubstr("search.asp?keyword=软件 教程\\\""));
  EXPECT_EQ(demo_->Count("/related"), 1);
  // Read from the keyword's file from now on.
  EXPECT_EQ(PageText(Get("/related.asp?keyword=" + FormEncoded(u"软件"))), script);
  EXPECT_EQ(demo_->Count("/related"), 1);
  // Until the file is older than the related words' freshness: then they are fetched again.
  const std::string file = RelatedKeywordFile(site_->config(), u"软件");
  std::filesystem::last_write_time(
      file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  EXPECT_EQ(PageText(Get("/related.asp?keyword=" + FormEncoded(u"软件"))), script);
  EXPECT_EQ(demo_->Count("/related"), 2);
  EXPECT_EQ(PageText(Get("/related.asp?keyword=" + FormEncoded(u"软件"))), script);
  EXPECT_EQ(demo_->Count("/related"), 2);
}

// The snapshot fetches public addresses only, unless the site allows more.
TEST_F(SiteTest, TheSnapshotRefusesLoopbackUnlessAllowed) {
  const std::string page = DemoUrl("/page/common/1?k=%E8%BD%AF%E4%BB%B6");
  const std::string target =
      "/snapshot.asp?url=" + FormEncoded(Utf8ToUtf16(page)) + "&keyword=" + FormEncoded(u"软件");

  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.site.snapshot_private_destinations = false; }));
  const HttpResponse refused = Get(target);
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(HeaderOf(refused, "Content-Type"), "text/html; charset=utf-8");
  const std::string refused_text = BodyText(refused, kCodePageUtf8);
  EXPECT_THAT(Between(refused_text, "<article class=\"snapshot\">", "</article>"),
              HasSubstr("网络故障或数据错误！"));
  EXPECT_THAT(refused_text, Not(HasSubstr("示例文章")));
  // It says it could not, and offers to try again or open the page itself.
  EXPECT_THAT(refused_text, HasSubstr("没能取得 <a href=\"" + page + "\""));
  EXPECT_THAT(refused_text, Not(HasSubstr("已标出关键词")));
  EXPECT_THAT(refused_text, HasSubstr("<a class=\"retry\" href=\"/snapshot.asp?url="));
  EXPECT_THAT(refused_text, HasSubstr("\" rel=\"noopener noreferrer nofollow\">打开原网页</a>"));
  EXPECT_EQ(demo_->Count("/page/common/1"), 0);
  EXPECT_THAT(Log(),
              Contains(AllOf(HasSubstr("snapshot: refused destination"), HasSubstr("127.0.0.1"))));

  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.site.snapshot_private_destinations = true; }));
  const HttpResponse shown = Get(target);
  EXPECT_EQ(shown.status, 200);
  EXPECT_EQ(HeaderOf(shown, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(HeaderOf(shown, "Content-Security-Policy"), HasSubstr("script-src 'none'"));
  const std::string text = BodyText(shown, kCodePageUtf8);
  const std::string article = Between(text, "<article class=\"snapshot\">", "</article>");
  EXPECT_THAT(article, HasSubstr("<b style=color:black;background-color:#FFFF66>软件</b>"));
  EXPECT_THAT(article, HasSubstr("示例文章"));
  EXPECT_THAT(article, Not(HasSubstr("tracking")));  // the page's script is not shown
  EXPECT_THAT(text, HasSubstr("<a href=\"" + page + "\" rel=\"noopener noreferrer nofollow\">"));
  EXPECT_EQ(demo_->Count("/page/common/1"), 1);
}

// What one snapshot may take is bounded: the page it reads, the markings it makes, and the
// pages the host receives at once.
TEST_F(SiteTest, TheSnapshotStaysWithinItsBounds) {
  const std::string target =
      "/snapshot.asp?url=" + FormEncoded(Utf8ToUtf16(DemoUrl("/page/common/1?k=x"))) + "&keyword=x";
  const std::string marking = "<b style=color:black;background-color:#FFFF66>x</b>";
  const auto article = [&](const HttpResponse& response) {
    return Between(BodyText(response, kCodePageUtf8), "<article class=\"snapshot\">", "</article>");
  };
  const auto notice = [&](const HttpResponse& response) {
    return Between(BodyText(response, kCodePageUtf8), "<section class=\"snapshot-notice\">",
                   "</section>");
  };

  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    config.site.snapshot_private_destinations = true;
    config.limits.snapshot_markings = 1;
  }));
  const HttpResponse cut = Get(target);
  EXPECT_EQ(Occurrences(article(cut), marking), 1u);
  EXPECT_THAT(article(cut), HasSubstr("第 2 段：x"));  // the rest is shown unmarked
  EXPECT_THAT(notice(cut), HasSubstr("只标出了前 1 处"));

  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.site.snapshot_private_destinations = true; }));
  const HttpResponse whole = Get(target);
  EXPECT_GT(Occurrences(article(whole), marking), 1u);
  EXPECT_THAT(notice(whole), Not(HasSubstr("只标出了前")));

  // A page larger than the snapshot's cap is not shown.
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    config.site.snapshot_private_destinations = true;
    config.limits.snapshot_page_bytes = 100;
  }));
  EXPECT_THAT(article(Get(target)), HasSubstr("网络故障或数据错误！"));

  // A host that cannot receive one more snapshot page says so and fetches nothing.
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    config.site.snapshot_private_destinations = true;
    config.limits.receiving_bytes = 1 << 20;
    config.limits.snapshot_page_bytes = 2 << 20;
  }));
  const int fetched = demo_->Count("/page/common/1");
  const HttpResponse busy = Get(target);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(HeaderOf(busy, "Retry-After"), "5");
  EXPECT_EQ(demo_->Count("/page/common/1"), fetched);
}

// A snapshot address that is not a web address is never a link.
TEST_F(SiteTest, TheSnapshotLinksWebAddressesOnly) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const HttpResponse response =
      Get("/snapshot.asp?url=" + FormEncoded(u"javascript:alert(1)") + "&keyword=x");
  EXPECT_EQ(response.status, 502);
  const std::string text = BodyText(response, kCodePageUtf8);
  EXPECT_THAT(text, HasSubstr("<a href=\"#\""));
  EXPECT_THAT(text, Not(HasSubstr("href=\"javascript")));
  EXPECT_THAT(text, HasSubstr("网络故障或数据错误！"));
  EXPECT_THAT(text, Not(HasSubstr("打开原网页")));
}

// After a search, the engine that answered 403 is suspended with its reason, and the
// searches that follow leave it out.
TEST_F(SiteTest, ABlockedEngineIsSuspendedAndLeftOut) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  EXPECT_EQ(RunSearchHere(u"软件").items.size(), 29u);
  const auto now = std::chrono::system_clock::now();
  const std::vector<EngineFigures> figures = site_->health().Figures(now);
  ASSERT_EQ(figures.size(), 4u);
  for (size_t engine = 0; engine < 3; ++engine) {
    SCOPED_TRACE(figures[engine].name);
    EXPECT_FALSE(figures[engine].suspended_until.has_value());
    EXPECT_EQ(figures[engine].requests, 1u);
    EXPECT_EQ(figures[engine].with_items, 1u);
    EXPECT_EQ(figures[engine].items, 10u);
  }
  EXPECT_EQ(figures[3].name, "受限搜索");
  ASSERT_TRUE(figures[3].suspended_until.has_value());
  EXPECT_GT(*figures[3].suspended_until, now + std::chrono::seconds(50));
  EXPECT_EQ(figures[3].suspension_reason, "被搜索引擎拒绝（status 403）");
  EXPECT_EQ(figures[3].outcomes[static_cast<size_t>(HarvestOutcome::kBlocked)], 1u);
  EXPECT_EQ(demo_->Count("/blocked/s"), 1);
  // The block is in the error log; the engines that answered are not.
  EXPECT_THAT(
      Log(),
      Contains(HasSubstr("engine 4 (受限搜索) for 软件 on direct: blocked: status 403 after ")));
  EXPECT_THAT(Log(), Not(Contains(HasSubstr("engine 1 ("))));

  // A search from a browser: its frame for the engine says it was left out.
  const std::string keyword = FormEncoded(u"数据");
  BrowserGet("/search.asp?keyword=" + keyword);
  const HttpResponse frame = BrowserGet("/download.asp?id=4&keyword=" + keyword);
  EXPECT_EQ(frame.status, 200);
  EXPECT_THAT(PageText(frame), HasSubstr(HarvestedMessage(4, 0, "suspended")));
  EXPECT_EQ(demo_->Count("/blocked/s"), 1);  // not asked
  EXPECT_THAT(PageText(BrowserGet("/polymerizer.asp?keyword=" + keyword)), HasSubstr("&tn=29');"));
  const EngineFigures after = site_->health().Figures(now)[3];
  EXPECT_EQ(after.requests, 1u);  // a suspended harvest is no request
  EXPECT_EQ(after.outcomes[static_cast<size_t>(HarvestOutcome::kSuspended)], 1u);

  // A whole search on the server leaves it out too.
  const SearchRun run = RunSearchHere(u"文件", false);
  EXPECT_EQ(run.error, "");
  ASSERT_EQ(run.harvests.size(), 4u);
  EXPECT_EQ(run.harvests[3].record.outcome, HarvestOutcome::kSuspended);
  EXPECT_THAT(run.harvests[3].record.detail, HasSubstr("被搜索引擎拒绝（status 403）"));
  EXPECT_EQ(demo_->Count("/blocked/s"), 1);
}

// A disabled engine is never harvested, and its frame says so.
TEST_F(SiteTest, ADisabledEngineIsNeverHarvested) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) { config.engines[0].enabled = false; }));
  BrowserGet("/search.asp?keyword=abc");
  EXPECT_THAT(PageText(BrowserGet("/download.asp?id=1&keyword=abc")),
              HasSubstr(HarvestedMessage(1, 0, "suspended")));
  EXPECT_EQ(demo_->Count("/gbk/s"), 0);
}

}  // namespace
}  // namespace vantiquery
