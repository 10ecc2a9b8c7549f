// The site's handler: its static files, its index files, what it refuses to serve, the
// charset of each kind of answer, and the 500 page of a page that fails.

#include "host/site_router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "tests/host/site_test_support.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The site's own pages go out in its code page, with its values filled in.
TEST_F(SiteTest, TheSitesPagesInItsCodePage) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) { config.site.index_folder = "idx"; }));
  for (const char* path : {"/", "/index.html", "/search.html"}) {
    SCOPED_TRACE(path);
    const HttpResponse page = Get(path);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(HeaderOf(page, "Content-Type"), "text/html; charset=gbk");
    EXPECT_EQ(HeaderOf(page, "Cache-Control"), "no-cache");
    EXPECT_EQ(HeaderOf(page, "X-Content-Type-Options"), "nosniff");
    const std::string text = PageText(page);
    EXPECT_THAT(text, HasSubstr("<meta charset=\"gbk\">"));
    EXPECT_THAT(text, HasSubstr("accept-charset=\"gbk\""));
    EXPECT_THAT(text, HasSubstr("输入关键词"));  // Chinese, sent in GBK
    EXPECT_THAT(text, Not(HasSubstr("{{")));
  }
  EXPECT_EQ(Get("/").body, Get("/index.html").body);
  EXPECT_THAT(PageText(Get("/search.html")), HasSubstr("<body data-index=\"idx\">"));
  // A query does not change a static page.
  EXPECT_EQ(Get("/search.html?keyword=C8EDBCFE").body, Get("/search.html").body);

  const HttpResponse style = Get("/css/site.css");
  EXPECT_EQ(style.status, 200);
  EXPECT_EQ(HeaderOf(style, "Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(HeaderOf(style, "Cache-Control"), "public, max-age=3600");
  EXPECT_EQ(style.body, folder_.ReadBytes("static/css/site.css"));
  const HttpResponse head = router_->Handle(Request("HEAD", "/js/progress.js"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(HeaderOf(head, "Content-Type"), "application/javascript; charset=utf-8");
}

// The index files are served from the index folder by their keyword code only.
TEST_F(SiteTest, IndexFilesAreServedByTheirCodeOnly) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::string code = Utf16ToUtf8(KeywordEncode(u"软件"));
  ASSERT_EQ(code.find_first_not_of("0123456789-"), std::string::npos);
  folder_.WriteBytes("index/" + code + ".xml", "<list/>");
  folder_.WriteBytes("index/notes.xml", "<list/>");
  folder_.WriteBytes("index/123.txt", "x");

  const HttpResponse served = Get("/index/" + code + ".xml");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.file_path, folder_ / ("index/" + code + ".xml"));
  EXPECT_EQ(HeaderOf(served, "Content-Type"), "text/xml");
  EXPECT_EQ(HeaderOf(served, "Cache-Control"), "no-cache");
  // A code without a file is left to the server, which answers 404 for a missing file.
  EXPECT_EQ(Get("/index/947181.xml").file_path, folder_ / "index/947181.xml");

  for (const std::string& target : std::vector<std::string>{
           "/index/notes.xml", "/index/123.txt", "/index/123", "/index/.xml", "/index/",
           "/index/12/34.xml", "/index/%2e%2e%2fsite.toml", "/index/..%2f..%2fetc%2fpasswd",
           "/index/" + std::string(57, '1') + ".xml"}) {
    SCOPED_TRACE(target);
    const HttpResponse refused = Get(target);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.file_path, "");
  }
}

// Only the static folder's files and the index files are served: nothing above them, no
// dot file, not the data folder, not the configuration.
// Only "/admin" and what is under "/admin/" are the admin pages: a static file whose name
// merely begins the same way is a static file.
TEST_F(SiteTest, AStaticFileNamedLikeTheAdminPagesIsStatic) {
  folder_.WriteBytes("static/administrator.html", "<p>{{charset}}</p>");
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const HttpResponse page = Get("/administrator.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>gbk</p>");
  EXPECT_EQ(Get("/admin").status, 503);  // no password set: the admin pages are closed
  EXPECT_EQ(Get("/admin/stats").status, 503);
}

TEST_F(SiteTest, NothingOutsideThePublicFilesIsServed) {
  folder_.WriteBytes("static/.env", "SECRET=1");
  std::filesystem::create_directories(folder_ / "static/.git");
  folder_.WriteBytes("static/.git/config", "[core]");
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    config.admin.password_hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
  }));
  folder_.WriteBytes("Temp/1-947181.xml", "<list/>");
  ASSERT_TRUE(std::filesystem::exists(folder_ / "data/admin-session.key"));

  for (const std::string& target : std::vector<std::string>{
           "/site.toml",
           "/../site.toml",
           "/%2e%2e/site.toml",
           "/css/../../site.toml",
           "/css/%2e%2e/%2e%2e/site.toml",
           "/static/index.html",
           "/data/admin-session.key",
           "/data/vantiquery.db",
           "/index/../data/admin-session.key",
           "/Temp/1-947181.xml",
           "/keyword/947181.xml",
           "/.env",
           "/%2eenv",
           "/.git/config",
           "/css/.hidden",
           "/css\\..\\site.toml",
           "/index.html%00.css",
           "/css/site.css/",
           "/search.asp/..",
           "/api",
           "/no-such-page",
       }) {
    SCOPED_TRACE(target);
    const HttpResponse refused = Get(target);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.file_path, "");
    EXPECT_EQ(refused.body.find("SECRET"), std::string::npos);
    EXPECT_EQ(refused.body.find("[core]"), std::string::npos);
  }
}

// Every kind of answer says its charset, the site's code page for its pages.
TEST_F(SiteTest, TheCharsetOfEachKindOfPage) {
  for (const int code_page : {kCodePageGbk, kCodePageUtf8}) {
    SCOPED_TRACE(code_page);
    ASSERT_NO_FATAL_FAILURE(
        OpenSite([code_page](SiteConfig& config) { config.site.code_page = code_page; }));
    const std::string charset = code_page == kCodePageUtf8 ? "utf-8" : "gbk";
    const std::string snapshot =
        "/snapshot.asp?url=" + FormEncoded(Utf8ToUtf16(DemoUrl("/page/a/1?k=x"))) + "&keyword=x";
    const struct {
      std::string target;
      int status;
      std::string content_type;
    } cases[] = {
        {"/", 200, "text/html; charset=" + charset},
        {"/search.html", 200, "text/html; charset=" + charset},
        {"/search.asp?keyword=x", 200, "text/html; charset=" + charset},
        // Without the harvest's token: refused, in the site's form.
        {"/download.asp?id=2&keyword=x", 403, "text/html; charset=" + charset},
        {"/polymerizer.asp?keyword=x", 403, "text/html; charset=" + charset},
        {"/related.asp?keyword=x", 200, "application/javascript; charset=" + charset},
        {snapshot, 200, "text/html; charset=utf-8"},  // whatever the site's code page
        {"/admin/", 503, "text/html; charset=" + charset},
        {"/search.asp?keyword=x&anew=x", 400, "text/html; charset=" + charset},
        {"/api/stats", 200, "application/json; charset=utf-8"},
        {"/api/search", 400, "application/json; charset=utf-8"},
        {"/api/nothing", 404, "application/json; charset=utf-8"},
        {"/css/site.css", 200, "text/css; charset=utf-8"},
        {"/favicon.svg", 200, "image/svg+xml"},
        {"/js/results.js", 200, "application/javascript; charset=utf-8"},
        {"/missing.html", 404, "text/html; charset=" + charset},
        // A method an address does not take, in the address's own form.
        {"/search.asp?keyword=x", 405, "text/html; charset=" + charset},
        {"/api/search?q=x", 405, "application/json; charset=utf-8"},
        // A query longer than the page reads, before anything of it is decoded.
        {"/search.asp?keyword=" + std::string(5000, 'a'), 414, "text/html; charset=" + charset},
        {"/api/search?q=" + std::string(5000, 'a'), 414, "application/json; charset=utf-8"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      const HttpResponse response = Dispatch(Request(c.status == 405 ? "POST" : "GET", c.target));
      EXPECT_EQ(response.status, c.status);
      EXPECT_EQ(HeaderOf(response, "Content-Type"), c.content_type);
      EXPECT_EQ(HeaderOf(response, "X-Content-Type-Options"), "nosniff");
    }
  }
}

// A page whose library call fails is a 500 page that names the error; the host goes on.
TEST_F(SiteTest, APageThatFailsIsA500PageNamingTheError) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    config.related.keyword_start = "(";  // not a valid pattern: KeywordList fails (error 5)
  }));
  const HttpResponse failed = Get("/related.asp?keyword=abc");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(HeaderOf(failed, "Content-Type"), "text/html; charset=gbk");
  const std::string text = PageText(failed);
  EXPECT_THAT(text, HasSubstr("<h1>页面出错</h1>"));
  EXPECT_THAT(text, HasSubstr("错误 5。"));
  // The details are in the log under the reference the page gives, and only there.
  const std::string reference = IncidentReference(text);
  ASSERT_FALSE(reference.empty()) << text;
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("[" + reference + "] GET /related.asp?keyword=abc: "),
                                    HasSubstr("(error 5)"))));
  EXPECT_THAT(text, Not(HasSubstr("pattern")));
  EXPECT_EQ(Get("/").status, 200);
  EXPECT_EQ(Get("/related.asp?keyword=abc").status, 500);

  // What the error says is text on the page.
  ASSERT_NO_FATAL_FAILURE(OpenSite(
      [](SiteConfig& config) { config.related.keyword_start = "<img src=x onerror=alert(1)>("; }));
  const HttpResponse escaped = Get("/related.asp?keyword=abc");
  EXPECT_EQ(escaped.status, 500);
  EXPECT_THAT(PageText(escaped), HasSubstr("错误 5。"));
  EXPECT_THAT(PageText(escaped), Not(HasSubstr("<img")));

  // The JSON interface answers its failures in JSON.
  const HttpResponse api = Get("/api/related?q=abc");
  EXPECT_EQ(api.status, 500);
  EXPECT_EQ(HeaderOf(api, "Content-Type"), "application/json; charset=utf-8");
  const boost::json::value json = boost::json::parse(api.body);
  const std::string error(json.at("error").as_string());
  EXPECT_THAT(error, HasSubstr("error 5 (reference R"));
  EXPECT_THAT(Log(), Contains(HasSubstr("[" + IncidentReference(error) + "] GET /api/related")));
}

// A keyword store that cannot be opened stops the search with the store's fixed message.
TEST_F(SiteTest, ASearchWithoutItsKeywordStore) {
  folder_.WriteBytes("blocked-data", "a file where the data folder should be");
  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.database.data_folder = "blocked-data"; }));
  const HttpResponse search = Get("/search.asp?keyword=abc");
  EXPECT_EQ(search.status, 503);
  EXPECT_EQ(HeaderOf(search, "Content-Type"), "text/html; charset=gbk");
  const std::string page = PageText(search);
  EXPECT_THAT(page, HasSubstr("数据库连接出错"));
  EXPECT_THAT(page, HasSubstr("data-state=\"stopped\""));
  EXPECT_THAT(page, Not(HasSubstr("<iframe")));
  EXPECT_THAT(page, HasSubstr("</html>\n"));  // the page still closes
  // Why is in the log, under the reference the page gives.
  const std::string reference = IncidentReference(page);
  ASSERT_FALSE(reference.empty()) << page;
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("[" + reference + "] the keyword store"),
                                    HasSubstr("blocked-data"))));
  EXPECT_THAT(page, Not(HasSubstr("blocked-data")));

  const HttpResponse api = Get("/api/search?q=abc");
  EXPECT_EQ(api.status, 503);
  const std::string error(boost::json::parse(api.body).at("error").as_string());
  EXPECT_THAT(error, StartsWith("the keyword store cannot be opened (reference R"));
  EXPECT_THAT(error, Not(HasSubstr("blocked-data")));
  EXPECT_EQ(demo_->Total(), 0);
}

// No error page or answer shows the site's folder or a statement of the store: what
// failed is in the log, under the reference the page gives.
TEST_F(SiteTest, NoErrorPageShowsInternals) {
  folder_.WriteBytes("blocked-data", "a file where the data folder should be");
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    config.database.data_folder = "blocked-data";
    config.related.keyword_start = "(";  // not a valid pattern
  }));
  const std::string long_query(9000, 'a');
  const struct {
    const char* method;
    std::string target;
  } requests[] = {
      {"GET", "/search.asp?keyword=abc"},
      {"GET", "/search.asp?keyword=abc&anew=1"},
      {"GET", "/api/search?q=abc"},
      {"GET", "/api/search?q="},
      {"GET", "/related.asp?keyword=abc"},
      {"GET", "/api/related?q=abc"},
      {"GET", "/polymerizer.asp?keyword=abc"},
      {"GET", "/download.asp?id=1&keyword=abc"},
      {"GET", "/snapshot.asp?keyword=abc"},
      {"GET", "/search.asp?" + long_query},
      {"POST", "/search.asp?keyword=abc"},
      {"GET", "/index/../data/x.db"},
      {"GET", "/no-such-page"},
      {"GET", "/admin/"},
      {"GET", "/api/stats"},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method + std::string(" ") + request.target.substr(0, 80));
    const HttpResponse response = Dispatch(Request(request.method, request.target));
    const std::string text = response.body;
    EXPECT_THAT(text, Not(HasSubstr(folder_.path())));
    EXPECT_THAT(text, Not(HasSubstr("blocked-data")));
    for (const char* statement : {"SELECT ", "INSERT ", "UPDATE ", "CREATE TABLE"}) {
      EXPECT_THAT(text, Not(HasSubstr(statement)));
    }
  }
}

// A failure that is not the library's own error is a 500 page without its details (they
// go to the log).
TEST_F(SiteTest, AForeignFailureIsA500PageWithoutDetails) {
  ASSERT_NO_FATAL_FAILURE(OpenSite({}, [](ClassRegistry& registry) {
    registry.Register(u"Vantiquery.Keyword", []() -> std::shared_ptr<ScriptObject> {
      throw std::runtime_error("out of handles at /srv/private/state");
    });
  }));
  const HttpResponse failed = Get("/related.asp?keyword=abc");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(HeaderOf(failed, "Content-Type"), "text/html; charset=gbk");
  const std::string text = PageText(failed);
  EXPECT_THAT(text, HasSubstr("服务器内部错误"));
  EXPECT_THAT(text, Not(HasSubstr("/srv/private")));
  EXPECT_THAT(text, Not(HasSubstr("handles")));
  EXPECT_THAT(text, Not(HasSubstr("错误 ")));
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("[" + IncidentReference(text) + "]"),
                                    HasSubstr("internal error: out of handles"))));
  EXPECT_EQ(Get("/search.asp?keyword=abc").status, 200);
}

// A static path is a path: "+" is a plus sign (the form decoder would make it a space).
TEST_F(SiteTest, AStaticPathKeepsItsPlusSigns) {
  folder_.WriteBytes("static/c++.txt", "plus");
  folder_.WriteBytes("static/c  .txt", "spaces");
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  EXPECT_EQ(Get("/c++.txt").body, "plus");
  EXPECT_EQ(Get("/c%2B%2B.txt").body, "plus");
  EXPECT_EQ(Get("/c%20%20.txt").body, "spaces");
  const HttpResponse index = Get("/index/1+2.xml");
  EXPECT_EQ(index.status, 404);
}

// The static folder serves its own files only: a symbolic link in it, to a file or a
// folder, is not followed. Its pages say where their scripts may come from.
TEST_F(SiteTest, StaticFilesAreTheFoldersOwnAndTheirPagesArePinned) {
  folder_.WriteBytes("secret.txt", "not for the web");
  folder_.WriteBytes("static/plain.txt", "plain");
  folder_.WriteBytes("static/page.html", "<p>page</p>");
  std::filesystem::create_symlink(folder_ / "secret.txt", folder_ / "static/link.txt");
  std::filesystem::create_directory_symlink(folder_.path(), folder_ / "static/up");
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  EXPECT_EQ(Get("/plain.txt").body, "plain");
  EXPECT_EQ(Get("/link.txt").status, 404);
  EXPECT_EQ(Get("/up/secret.txt").status, 404);
  EXPECT_THAT(Log(), Contains(HasSubstr("link.txt is not served")));

  const HttpResponse page = Get("/page.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(HeaderOf(page, "Content-Security-Policy"), HasSubstr("script-src 'self'"));
  EXPECT_EQ(HeaderOf(page, "X-Frame-Options"), "SAMEORIGIN");
  EXPECT_EQ(HeaderOf(page, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(HeaderOf(Get("/plain.txt"), "X-Content-Type-Options"), "nosniff");
}

// A site that cannot be opened says what failed.
TEST_F(SiteTest, ASiteThatCannotBeOpenedSaysWhy) {
  folder_.WriteBytes("a-file", "x");
  folder_.WriteBytes("data-file", "x");
  std::filesystem::create_directories(folder_ / "open-data");
  folder_.WriteBytes("open-data/admin-session.key", std::string(32, 'k'));
  ASSERT_EQ(::chmod((folder_ / "open-data/admin-session.key").c_str(), 0644), 0);
  const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
  const struct {
    const char* label;
    std::function<void(SiteConfig&)> edit;
    const char* error;
  } cases[] = {
      {"an index folder where a file is",
       [](SiteConfig& config) { config.site.index_folder = "a-file/index"; },
       "cannot make the folder"},
      {"a session key others can read",
       [&](SiteConfig& config) {
         config.admin.password_hash = hash;
         config.database.data_folder = "open-data";
       },
       "the admin session key: "},
      {"a data folder where a file is",
       [&](SiteConfig& config) {
         config.admin.password_hash = hash;
         config.database.data_folder = "data-file";
       },
       "cannot make the folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Result<SiteConfig> loaded = LoadSiteConfig(folder_.path());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    c.edit(*loaded);
    // The site, or else what its admin pages keep, cannot be opened.
    std::string error;
    const Result<std::unique_ptr<Site>> opened = Site::Open(*loaded, {});
    if (!opened.ok()) {
      error = opened.error();
    } else {
      const Result<std::unique_ptr<SiteAdmin>> admin = SiteAdmin::Open(*loaded);
      ASSERT_FALSE(admin.ok());
      error = admin.error();
    }
    EXPECT_THAT(error, HasSubstr(c.error));
    EXPECT_THAT(error, HasSubstr(folder_.path()));
  }
  EXPECT_EQ(folder_.ReadBytes("open-data/admin-session.key"), std::string(32, 'k'));

  // A static folder that is not there.
  Result<SiteConfig> loaded = LoadSiteConfig(folder_.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  loaded->site.static_folder = "no-such-folder";
  Result<std::unique_ptr<Site>> opened = Site::Open(std::move(*loaded), {});
  ASSERT_TRUE(opened.ok()) << opened.error();
  const Result<std::shared_ptr<SiteRouter>> missing = SiteRouter::Create(std::move(*opened));
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr(folder_ / "no-such-folder"));
}

// The site as a browser's search engine: its addresses on the host the browser asked
// for, the words in the site's code page; a Host that cannot stand in an address is
// refused.
TEST_F(SiteTest, TheOpenSearchDescriptionNamesTheSitesAddresses) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const HttpResponse answer = Get("/opensearch.xml");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(HeaderOf(answer, "Content-Type"),
            "application/opensearchdescription+xml; charset=utf-8");
  EXPECT_THAT(answer.body, HasSubstr("<InputEncoding>gbk</InputEncoding>"));
  EXPECT_THAT(answer.body,
              HasSubstr("template=\"http://127.0.0.1:8080/search.asp?keyword={searchTerms}\""));
  EXPECT_THAT(
      answer.body,
      HasSubstr("template=\"http://127.0.0.1:8080/api/suggest?ie=site&amp;q={searchTerms}\""));
  for (const char* host : {"evil\"><x", "a b", ""}) {
    SCOPED_TRACE(host);
    HttpRequest request = Request("GET", "/opensearch.xml");
    request.headers[0].second = host;
    EXPECT_EQ(Dispatch(std::move(request)).status, 400);
  }
}

// The statistics for every visitor: each engine's state from its failures, in the site's
// language, and since when they count; an address the site lacks is a page of the site.
TEST_F(SiteTest, ThePublicStatisticsAndTheNotFoundPage) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  ASSERT_EQ(RunSearchHere(u"软件").status, 200);
  const HttpResponse stats = Get("/stats");
  EXPECT_EQ(stats.status, 200);
  const std::string page = PageText(stats);
  EXPECT_THAT(page, HasSubstr("<h1 id=\"stats-title\">引擎统计</h1>"));
  EXPECT_THAT(page, HasSubstr("起（本机的统计）"));
  EXPECT_THAT(page,
              HasSubstr("<td class=\"name\">国标搜索</td><td><span class=\"ok\">正常（失败 0%）"));
  // The blocked engine failed its only request, and is suspended for it.
  EXPECT_THAT(page, HasSubstr("<td class=\"name\">受限搜索</td><td><span class=\"suspended\">"));
  EXPECT_THAT(page, HasSubstr("被搜索引擎拒绝 1"));
  EXPECT_THAT(page, Not(HasSubstr("/admin/logout")));

  for (const char* path : {"/no-such-page", "/index/not-a-code.xml", "/a/.hidden"}) {
    SCOPED_TRACE(path);
    const HttpResponse missing = Get(path);
    EXPECT_EQ(missing.status, 404);
    EXPECT_THAT(PageText(missing), HasSubstr("<h1>没有这个页面</h1>"));
    EXPECT_THAT(PageText(missing), HasSubstr("<header"));  // in the site's frame
  }
}

// The statistics outlive the host: a site opened again on the same folder counts on from
// where the last one stopped.
TEST_F(SiteTest, TheEngineFiguresOutliveARestart) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  ASSERT_EQ(RunSearchHere(u"软件").status, 200);
  const auto since = site_->health().since();
  router_.reset();
  site_.reset();  // the host stops
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const std::vector<EngineFigures> figures =
      site_->health().Figures(std::chrono::system_clock::now());
  EXPECT_EQ(figures[0].requests, 1u);
  EXPECT_EQ(figures[0].items, 10u);
  EXPECT_EQ(figures[3].outcomes[static_cast<size_t>(HarvestOutcome::kBlocked)], 1u);
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::seconds>(site_->health().since() - since).count(), 0);

  // A file that is not the figures' is said so, and the counts start anew.
  router_.reset();
  site_.reset();
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "data")) {
    if (entry.path().filename().string().starts_with("engine-figures-")) kept.push_back(entry);
  }
  ASSERT_EQ(kept.size(), 1u);
  folder_.WriteBytes("data/" + kept[0].filename().string(), "{\"since\": not json");
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr(kept[0].string()),
                                    HasSubstr("are unreadable: counting anew"))));
  EXPECT_EQ(site_->health().Figures(std::chrono::system_clock::now())[0].requests, 0u);
}

// Where the site's pages come from: the folder named, against the site folder; with none
// named, the site folder's static/, else those beside the build.
TEST(FindStaticFolderTest, TheNamedOneElseTheSitesElseTheBuilds) {
  const TestFolder folder;
  SiteConfig config;
  config.site_folder = folder.path();
  const std::filesystem::path source_pages =
      std::filesystem::path(VANTIQUERY_SOURCE_DIR) / "site/static";
  EXPECT_EQ(FindStaticFolder(config).value(), source_pages);
  std::filesystem::create_directories(folder / "static");
  EXPECT_EQ(FindStaticFolder(config).value(), folder / "static");
  std::filesystem::create_directories(folder / "pages");
  config.site.static_folder = "pages";
  EXPECT_EQ(FindStaticFolder(config).value(), folder / "pages");
  config.site.static_folder = "no-such-folder";
  const Result<std::filesystem::path> missing = FindStaticFolder(config);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr(folder / "no-such-folder"));
}

// The pages that wait on the network go to the server's waiting threads; static files
// and the embedded store's pages do not.
TEST_F(SiteTest, WhichPagesMayWait) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  const struct {
    const char* method;
    const char* target;
    bool may_wait;
  } cases[] = {
      {"GET", "/", false},
      {"GET", "/css/site.css", false},
      {"GET", "/index/947181.xml", false},
      // A search moves to the waiting threads itself when it has to wait.
      {"GET", "/search.asp?keyword=x", false},
      {"GET", "/polymerizer.asp?keyword=x", true},
      {"GET", "/api/stats", false},
      {"GET", "/admin/stats", false},
      {"GET", "/admin/engine-test", false},
      {"GET", "/download.asp?id=1&keyword=x", true},
      {"GET", "/related.asp?keyword=x", true},
      {"GET", "/snapshot.asp?url=x", true},
      {"GET", "/api/search?q=x", true},
      {"GET", "/api/related?q=x", true},
      {"POST", "/admin/login", true},
      // A logout writes the session file the hosts share, which may wait on its lock.
      {"POST", "/admin/logout", true},
      {"POST", "/admin/engine-test", true},
      {"POST", "/admin/keyword-test", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    EXPECT_EQ(router_->MayWait(Request(c.method, c.target)), c.may_wait);
  }
}

// A search served from the cache is answered on the I/O thread; one that would harvest
// asks for the waiting threads before it has changed anything.
TEST_F(SiteTest, ASearchMovesToTheWaitingThreadsOnlyToHarvest) {
  ASSERT_NO_FATAL_FAILURE(
      OpenSite([](SiteConfig& config) { config.harvest.anew_window_seconds = 0; }));
  const std::string target = "/search.asp?keyword=" + FormEncoded(u"软件");
  const auto rows = [&] {
    std::unique_ptr<SqlConnection> store = site_->OpenStore();
    return store->Execute(u"SELECT ID FROM Keyword", {}).rows.size();
  };
  const HttpResponse moved = router_->Handle(Request("GET", target));
  EXPECT_TRUE(static_cast<bool>(moved.continue_where_it_may_wait));
  EXPECT_EQ(moved.body, "");
  EXPECT_EQ(rows(), 0u);
  EXPECT_EQ(demo_->Total(), 0);

  const HttpResponse harvesting = Dispatch(Request("GET", target));
  EXPECT_EQ(harvesting.status, 200);
  EXPECT_THAT(PageText(harvesting), HasSubstr("<iframe"));
  ASSERT_EQ(RunSearchHere(u"软件").error, "");  // joins the harvest, or finds it cached

  const HttpResponse cached = router_->Handle(Request("GET", target));
  EXPECT_FALSE(static_cast<bool>(cached.continue_where_it_may_wait));
  EXPECT_THAT(PageText(cached), HasSubstr("location.replace('search.html?keyword="));
  const HttpResponse anew = router_->Handle(Request("GET", target + "&anew=1"));
  EXPECT_TRUE(static_cast<bool>(anew.continue_where_it_may_wait));
  EXPECT_EQ(rows(), 1u);
}

}  // namespace
}  // namespace vantiquery
