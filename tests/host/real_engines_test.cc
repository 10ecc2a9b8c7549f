// The example engine profiles of the packaged configuration (selector mode) against the
// recorded first result pages of Bing, Baidu and Google for "Hello" (tests/data/real-pages),
// each served from a loopback fixture as its engine sent it, through the site's JSON
// interface.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/config/site_config.h"
#include "host/server/http_server.h"
#include "host/site/site.h"
#include "host/site_router.h"
#include "src/frame/text.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RecordedEngine {
  const char* name;                       // as the packaged configuration names it
  const char* origin;                     // the engine's, in its address
  const char* path;                       // where the fixture serves its page
  const char* file;                       // in tests/data/real-pages
  std::vector<std::string> first_titles;  // the titles of the first items, in page order
  size_t items;
};

void PrintTo(const RecordedEngine& engine, std::ostream* out) { *out << engine.name; }

class RealEnginesTest : public ::testing::TestWithParam<RecordedEngine> {
 protected:
  // The packaged site with only `engine` switched on, its address on the fixture.
  void OpenSite(const RecordedEngine& engine) {
    const std::filesystem::path source(VANTIQUERY_SOURCE_DIR);
    fixture_.Route(engine.path,
                   FixtureResponse{200,
                                   {{"Content-Type", "text/html; charset=utf-8"}},
                                   ReadFile(source / "tests/data/real-pages" / engine.file)});
    Result<SiteConfig> loaded =
        LoadSiteConfig(folder_.path(), (source / "packaging/site.toml").string());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    SiteConfig config = std::move(*loaded);
    config.site.static_folder = (source / "site/static").string();
    bool found = false;
    for (EngineConfig& configured : config.engines) {
      configured.enabled = configured.name == engine.name;
      if (!configured.enabled) continue;
      found = true;
      // The recorded pages link to the engines' own redirect addresses on the internet:
      // nothing is resolved here (the resolution has a test of its own, on loopback).
      configured.url_resolve.clear();
      configured.url = Utf16ToUtf8(ReplaceAll(
          Utf8ToUtf16(configured.url), Utf8ToUtf16(engine.origin), Utf8ToUtf16(fixture_.Url(""))));
    }
    ASSERT_TRUE(found) << "the packaged configuration has no engine " << engine.name;
    Result<std::unique_ptr<Site>> opened =
        Site::Open(std::move(config), [](const std::string&) {}, {});
    ASSERT_TRUE(opened.ok()) << opened.error();
    site_ = std::move(*opened);
    Result<std::shared_ptr<SiteRouter>> router = SiteRouter::Create(site_);
    ASSERT_TRUE(router.ok()) << router.error();
    router_ = std::move(*router);
  }

  boost::json::object Search(const std::string& keyword) {
    HttpRequest request;
    request.method = "GET";
    request.path = "/api/search";
    request.query = "q=" + keyword + "&per_page=100";
    request.target = request.path + "?" + request.query;
    request.headers = {{"Host", "127.0.0.1:8080"}};
    request.remote_address = "127.0.0.1";
    request.may_wait = true;
    const HttpResponse response = router_->Handle(request);
    EXPECT_EQ(response.status, 200) << response.body;
    return boost::json::parse(response.body).as_object();
  }

  FixtureHttpServer fixture_;
  TestFolder folder_;
  std::shared_ptr<Site> site_;
  std::shared_ptr<SiteRouter> router_;
};

// Markup or attribute debris: what a title or summary cut from the page's source by
// literal markers drags along (a tag, an attribute's end, an entity left undecoded).
bool HasDebris(const std::string& text) {
  for (const char* debris : {"<", ">", "=\"", "&nbsp;", "&amp;", "&#", "ID=SERP"}) {
    if (text.find(debris) != std::string::npos) return true;
  }
  return false;
}

TEST_P(RealEnginesTest, TheExampleProfileGivesTheOrganicResultsCleanly) {
  const RecordedEngine& engine = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenSite(engine));
  const boost::json::object answer = Search("Hello");
  const boost::json::array& items = answer.at("items").as_array();
  EXPECT_EQ(items.size(), engine.items);
  std::vector<std::string> titles;
  for (const boost::json::value& value : items) {
    const boost::json::object& item = value.as_object();
    const std::string url(item.at("url").as_string());
    const std::string title(item.at("title").as_string());
    const std::string summary(item.at("summary").as_string());
    SCOPED_TRACE(title);
    EXPECT_TRUE(url.starts_with("http://") || url.starts_with("https://")) << url;
    EXPECT_FALSE(HasDebris(title));
    EXPECT_FALSE(HasDebris(summary));
    titles.push_back(title);
  }
  ASSERT_GE(titles.size(), engine.first_titles.size());
  titles.resize(engine.first_titles.size());
  EXPECT_EQ(titles, engine.first_titles);
}

INSTANTIATE_TEST_SUITE_P(
    RecordedPages, RealEnginesTest,
    ::testing::Values(
        RecordedEngine{"Bing",
                       "https://www.bing.com",
                       "/search",
                       "bing-hello.html",
                       {"HELLO! - Daily royal, celebrity, fashion, beauty ...",
                        "Hello Neighbor - Stealth Horror Game", "Adele - Hello - YouTube"},
                       9},
        RecordedEngine{"Baidu",
                       "https://www.baidu.com",
                       "/s",
                       "baidu-hello.html",
                       {"hello - 百度翻译", "hello(词语释义) - 百度百科", "hello吧 - 百度贴吧"},
                       10},
        RecordedEngine{"Google",
                       "https://www.google.com",
                       "/search",
                       "google-hello.html",
                       {"Lionel Richie - Hello (Official Music Video) - YouTube",
                        "Adele - Hello (Live at the NRJ Awards) - YouTube"},
                       8}),
    [](const ::testing::TestParamInfo<RecordedEngine>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace vantiquery
