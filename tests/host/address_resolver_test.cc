/*
 * Checks how a redirect address found among search results is replaced by the address of the page
 * behind it, from the markup of one page up to a whole site answering a search. The first test
 * calls RedirectTargetInPage on literal pages, the second runs an AddressResolver against a local
 * HTTP server, and the last loads a site file, opens a Site on it and sends searches through a
 * SiteRouter. The local server records its requests, and counting them by path tells an address
 * that was remembered from one that was fetched again. Steps within the last test depend on their
 * order, since each later search relies on what the earlier ones resolved.
 */
#include "host/engines/address_resolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/config/site_config.h"
#include "host/site/site.h"
#include "host/site_router.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/curl_http_client.h"
#include "src/platform/pcre2_regex.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

TEST(RedirectTargetInPageTest, ReadsTheAddressARedirectPageNames) {
  const struct {
    const char* what;
    std::u16string page;
    // Empty where the page must not be taken for a redirect: a comparison with location, a
    // javascript: address, a meta of another kind, or a page with neither meta nor script.
    std::optional<std::u16string> target;
  } cases[] = {
      {"a refresh",
       u"<html><head><meta http-equiv=\"refresh\" content=\"0;URL='http://a.example/x?y=1'\">",
       u"http://a.example/x?y=1"},
      {"a refresh in capitals, content first, unquoted address",
       u"<META CONTENT=\"5; url=http://a.example/\" HTTP-EQUIV=Refresh>", u"http://a.example/"},
      {"a refresh to an address on the same site",
       u"<meta http-equiv=refresh content=\"0;url=/p\">", u"http://engine.example/p"},
      {"location.replace",
       u"<script>window.location.replace(\"http:\\/\\/b.example\\/page\")</script>",
       u"http://b.example/page"},
      {"location.href =", u"<script>location.href = 'https://c.example/';</script>",
       u"https://c.example/"},
      {"window.location =", u"<script>window.location=\"d/e\"</script>",
       u"http://engine.example/link/d/e"},
      {"a comparison is no redirect", u"<script>if (location == 'x') {}</script>", std::nullopt},
      {"a script address is none", u"<script>location.replace('javascript:alert(1)')</script>",
       std::nullopt},
      {"another meta", u"<meta name=\"description\" content=\"url=http://a.example/\">",
       std::nullopt},
      {"a page that names none", u"<html><body>Hello</body></html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second argument is the address of the page itself, and relative targets are resolved
    // against it. From /link/go?u=1 the target "/p" starts again at the root and gives /p, while
    // "d/e" replaces only the last segment and gives /link/d/e; the query is dropped in both.
    EXPECT_EQ(RedirectTargetInPage(c.page, u"http://engine.example/link/go?u=1"), c.target);
  }
}

// A store that cannot be opened is done without: what is fetched is remembered in memory
// and taken from there the next time.
TEST(AddressResolverTest, WithoutItsStoreTheResolverRemembersInMemory) {
  FixtureHttpServer fixture;
  fixture.Route("/link/1", FixtureResponse{302, {{"Location", "/dest/1"}}, ""});
  fixture.Route("/dest/1", FixtureResponse{200, {}, "ok"});
  // Decides which addresses are looked up at all. It has no ^, since it must be found at the end
  // of a whole address: "/link/1" fits, "/elsewhere" does not and is to stay as it is.
  const std::shared_ptr<const Regex> pattern = MakePcre2RegexEngine()->Compile(u"/link/[0-9]+$");
  size_t opened = 0;
  const ResolvedStore broken_store{[&opened]() -> std::unique_ptr<SqlConnection> {
                                     // Counted before the throw, which leaves the lambda at once;
                                     // a count placed after it would stay 0.
                                     ++opened;
                                     throw MakeError(kInvalidProcedureCall, "store", "down");
                                   },
                                   DateTime{46000}, 3};
  // One resolver serves both rounds, because its memory is what the second round is about. Made
  // inside the loop, it would start empty and ask for /link/1 twice.
  AddressResolver resolver(std::chrono::hours(1));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Built afresh in each round, since Resolve writes its answers into this vector; otherwise the
    // second round would start from /dest/1, which the pattern does not match.
    std::vector<std::u16string> urls{Utf8ToUtf16(fixture.Url("/link/1")),
                                     Utf8ToUtf16(fixture.Url("/elsewhere"))};
    resolver.Resolve(
        urls, *pattern, 2, std::chrono::milliseconds(1000),
        [] { return MakeCurlHttpClient(HttpClientSettings{}, u"MSXML2.ServerXMLHTTP"); },
        broken_store);
    // The relative Location "/dest/1" has become a whole address, and each address keeps its place
    // in the vector.
    EXPECT_EQ(urls, (std::vector<std::u16string>{Utf8ToUtf16(fixture.Url("/dest/1")),
                                                 Utf8ToUtf16(fixture.Url("/elsewhere"))}));
  }
  EXPECT_EQ(opened, 1u);  // the second time, memory answered first
  size_t asked = 0;
  for (const FixtureRequest& request : fixture.Requests()) asked += request.target == "/link/1";
  EXPECT_EQ(asked, 1u);
}

// Two engines find the same pages, one of them through its redirect addresses, each
// answered in one of the three ways: with url_resolve, each page is one result with both
// engines as its sources; an address that cannot be resolved in time, or at all, stays.
TEST(AddressResolverTest, APageFoundThroughARedirectIsMergedWithTheSameFoundDirectly) {
  FixtureHttpServer fixture;
  const std::string dest = fixture.Url("/dest/");
  // Writes a result page in the shape that the XPaths of the site file below cut: an li holding a
  // link and a paragraph. Titles count the position in the list, so B's /dest/9 is "Page 4" just
  // like A's /link/4, yet the two are expected as separate results.
  const auto page = [](const std::vector<std::string>& urls) {
    std::string html = "<html><body><ul>";
    int n = 0;
    for (const std::string& url : urls) {
      ++n;
      html += "<li><a href=\"" + url + "\">Page " + std::to_string(n) + "</a><p>About it</p></li>";
    }
    return html + "</ul></body></html>";
  };
  const std::string html = "text/html; charset=utf-8";
  // Engine A names its pages only through /link/ addresses, while B names its own directly. Links
  // 1 to 3 lead to pages that B lists too, and links 4 to 6 are the ones expected to stay
  // unresolved.
  fixture.Route("/a/search",
                FixtureResponse{200,
                                {{"Content-Type", html}},
                                page({fixture.Url("/link/1"), fixture.Url("/link/2"),
                                      fixture.Url("/link/3"), fixture.Url("/link/4"),
                                      fixture.Url("/link/5"), fixture.Url("/link/6")})});
  fixture.Route(
      "/b/search",
      FixtureResponse{
          200, {{"Content-Type", html}}, page({dest + "1", dest + "2", dest + "3", dest + "9"})});
  fixture.Route("/link/1", FixtureResponse{302, {{"Location", "/dest/1"}}, ""});
  fixture.Route("/link/2",
                FixtureResponse{200,
                                {{"Content-Type", html}},
                                "<meta http-equiv=\"refresh\" content=\"0;URL='" + dest + "2'\">"});
  fixture.Route("/link/3", FixtureResponse{200,
                                           {{"Content-Type", html}},
                                           "<script>window.location.replace(\"" + dest +
                                               "3\")</script><noscript>go</noscript>"});
  // The page does hold a redirect, but it comes after three seconds. Had the resolver waited, /x
  // would appear among the results in place of /link/4.
  FixtureResponse slow{
      200, {{"Content-Type", html}}, "<meta http-equiv=refresh content=\"0;url=/x\">"};
  slow.delay = std::chrono::milliseconds(3000);
  fixture.Route("/link/4", slow);
  fixture.Route("/link/5", FixtureResponse{404, {}, "gone"});
  // Never silent for long, but about five seconds in all: past the limit of one.
  FixtureResponse trickling{
      200, {{"Content-Type", html}}, "<meta http-equiv=refresh content=\"0;url=/dest/9\">"};
  // The target in this page is /dest/9, which B lists. If the resolver read it to the end, /dest/9
  // would have the sources A and B; the expected map gives it B alone.
  trickling.trickle = std::chrono::milliseconds(100);
  fixture.Route("/link/6", trickling);
  for (const char* n : {"1", "2", "3", "9"}) {
    fixture.Route(std::string("/dest/") + n, FixtureResponse{200, {{"Content-Type", html}}, "ok"});
  }

  const TestFolder folder;
  // The two %s stand for the engine's name and its address, in that order; [keyword] is left for
  // the engine's own address to be filled in at search time.
  const std::string engine = R"(
[[engine]]
name = "%s"
url = "%s?q=[keyword]"
keyword_utf8 = true
charset = "utf-8"
item_xpath = "//li"
url_xpath = "a/@href"
title_xpath = "a"
content_xpath = "p"
max_per_second = 1000.0
)";
  // Each find meets the first %s still left, so the name has to go in before the address.
  const auto table = [&engine](const std::string& name, const std::string& url) {
    std::string text = engine;
    text.replace(text.find("%s"), 2, name);
    text.replace(text.find("%s"), 2, url);
    return text;
  };
  // Keys in TOML belong to the table opened last. url_resolve and routes therefore follow A's text
  // and precede B's [[engine]] header; placed after B's table, they would configure B instead.
  folder.WriteBytes("site.toml",
                    "[site]\ncode_page = 65001\n" + table("A", fixture.Url("/a/search")) +
                        "url_resolve = '/link/[0-9]+$'\nroutes = [\"bind:127.0.0.3\"]\n" +
                        table("B", fixture.Url("/b/search")));
  Result<SiteConfig> loaded = LoadSiteConfig(folder.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  loaded->site.static_folder = std::string(VANTIQUERY_SOURCE_DIR) + "/site/static";
  loaded->harvest.anew_window_seconds = 0;  // the second search harvests again
  Result<std::unique_ptr<Site>> opened =
      Site::Open(std::move(*loaded), [](const std::string&) {}, {});
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::shared_ptr<Site> site = std::move(*opened);
  Result<std::shared_ptr<SiteRouter>> router = SiteRouter::Create(site);
  ASSERT_TRUE(router.ok()) << router.error();

  // Hands a request straight to the router, with no socket between, and returns the engines of
  // each result by its address. The map sorts by address, so the order of the results does not
  // matter, but the order of the engines within one result does. It holds router by reference, so
  // it asks whichever router that variable holds at the time.
  const auto search = [&](const std::string& query) {
    HttpRequest request;
    request.method = "GET";
    request.path = "/api/search";
    request.query = query;
    request.target = "/api/search?" + query;
    request.headers = {{"Host", "127.0.0.1:8080"}};
    request.remote_address = "127.0.0.1";
    request.may_wait = true;
    const HttpResponse response = (*router)->Handle(request);
    EXPECT_EQ(response.status, 200) << response.body;
    std::map<std::string, std::vector<std::string>> sources;
    const boost::json::value answer = boost::json::parse(response.body);
    for (const boost::json::value& item : answer.at("items").as_array()) {
      std::vector<std::string>& engines = sources[std::string(item.at("url").as_string())];
      for (const boost::json::value& source : item.at("sources").as_array()) {
        engines.emplace_back(source.at("engine").as_string());
      }
    }
    return sources;
  };
  const std::map<std::string, std::vector<std::string>> expected = {{dest + "1", {"A", "B"}},
                                                                    {dest + "2", {"A", "B"}},
                                                                    {dest + "3", {"A", "B"}},
                                                                    {fixture.Url("/link/4"), {"A"}},
                                                                    {fixture.Url("/link/5"), {"A"}},
                                                                    {fixture.Url("/link/6"), {"A"}},
                                                                    {dest + "9", {"B"}}};
  EXPECT_EQ(search("q=word&per_page=100"), expected);
  // The redirect addresses are asked as A's page is, on its route.
  for (const FixtureRequest& request : fixture.Requests()) {
    SCOPED_TRACE(request.target);
    const bool engine_a = request.target.starts_with("/a/") || request.target.starts_with("/link/");
    if (engine_a) {
      EXPECT_EQ(request.peer, "127.0.0.3");
    } else if (request.target.starts_with("/b/")) {
      EXPECT_EQ(request.peer, "127.0.0.1");
    }
  }

  // A second harvest takes what was resolved from memory.
  const auto asked = [&fixture](const std::string& path) {
    // Counts over all requests since the server started, so the numbers add up across searches: a
    // count that stays 1 means that the address was not asked again.
    size_t count = 0;
    for (const FixtureRequest& request : fixture.Requests()) count += request.target == path;
    return count;
  };
  EXPECT_EQ(asked("/link/1"), 1u);
  // The same map is expected, with the unresolved addresses still standing as they are.
  EXPECT_EQ(search("q=word&per_page=100&anew=1"), expected);
  EXPECT_EQ(asked("/link/1"), 1u);
  EXPECT_EQ(asked("/link/2"), 1u);
  EXPECT_EQ(asked("/link/4"), 2u);  // not resolved: asked again

  // Another host of the site (the same store) takes what this one resolved from the store.
  Result<SiteConfig> again = LoadSiteConfig(folder.path());
  // The first configuration was moved into its Site, so it is read again from the same folder and
  // given the same two changes.
  ASSERT_TRUE(again.ok()) << again.error();
  again->site.static_folder = std::string(VANTIQUERY_SOURCE_DIR) + "/site/static";
  again->harvest.anew_window_seconds = 0;
  Result<std::unique_ptr<Site>> other =
      Site::Open(std::move(*again), [](const std::string&) {}, {});
  ASSERT_TRUE(other.ok()) << other.error();
  site = std::move(*other);
  // From here on, search reaches the second site. Its results must equal the first site's although
  // /link/1 to /link/3 are not fetched for it.
  router = SiteRouter::Create(site);
  ASSERT_TRUE(router.ok()) << router.error();
  EXPECT_EQ(search("q=word&per_page=100&anew=1"), expected);
  // Still the one request of the very first search, now after three harvests by two sites.
  EXPECT_EQ(asked("/link/1"), 1u);
  EXPECT_EQ(asked("/link/3"), 1u);
}

}  // namespace
}  // namespace vantiquery
