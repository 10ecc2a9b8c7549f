// The HTTP client on an engine's route: bound to a source address, through a proxy, with
// the site's and the engine's headers, keeping cookies, telling where redirects led, and
// telling a failure of the route from one of the server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/cookie_jar.h"
#include "src/platform/curl_http_client.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// GET `url` with a client of `settings`; what it threw, when it did.
std::optional<ScriptError> Get(const HttpClientSettings& settings, const std::string& url,
                               std::shared_ptr<HttpClient>* kept = nullptr) {
  std::shared_ptr<HttpClient> client = MakeCurlHttpClient(settings, u"MSXML2.ServerXMLHTTP");
  if (kept != nullptr) *kept = client;
  client->SetTimeouts(0, 2000, 2000, 2000);
  client->Open(u"GET", Utf8ToUtf16(url), false);
  try {
    client->Send();
  } catch (const ScriptError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(CurlRoutesTest, TheConnectionLeavesFromTheSourceAddress) {
  FixtureHttpServer server;
  server.Route("/", {200, {}, "ok"});
  for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
    HttpClientSettings settings;
    settings.source_address = source;
    ASSERT_FALSE(Get(settings, server.Url("/")).has_value());
    EXPECT_EQ(server.Requests().back().peer, source);
  }
  // An address this machine does not have is the route's fault, not the server's.
  HttpClientSettings elsewhere;
  elsewhere.source_address = "192.0.2.1";
  const std::optional<ScriptError> error = Get(elsewhere, server.Url("/"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), ErrorKind::kRouteFault);
  EXPECT_THAT(error->description(), HasSubstr("192.0.2.1"));
}

TEST(CurlRoutesTest, ThroughAProxyWithItsLoginAndItsFaults) {
  FixtureHttpServer proxy;
  // A forward proxy is asked for the whole address; this one answers it itself.
  const std::string asked = "http://engine.example/s?wd=1";
  proxy.Route("http://engine.example/s", {200, {}, "through the proxy"});
  HttpClientSettings settings;
  settings.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  settings.proxy_user = "site";
  settings.proxy_password = "pa55:word";
  std::shared_ptr<HttpClient> client;
  ASSERT_FALSE(Get(settings, asked, &client).has_value());
  EXPECT_EQ(client->response_body(), "through the proxy");
  const FixtureRequest request = proxy.Requests().back();
  EXPECT_EQ(request.target, asked);
  EXPECT_EQ(request.headers.at("proxy-authorization"), "Basic c2l0ZTpwYTU1OndvcmQ=");

  const struct {
    const char* label;
    std::string proxy;
    int status;  // what the proxy answers
  } faults[] = {
      {"the login refused", settings.proxy, 407},
      {"nobody listening", "http://127.0.0.1:1", 0},
      {"an https proxy that speaks no TLS", "https://127.0.0.1:" + std::to_string(proxy.port()), 0},
  };
  for (const auto& c : faults) {
    SCOPED_TRACE(c.label);
    if (c.status != 0) proxy.Route("http://engine.example/s", {c.status, {}, "no"});
    HttpClientSettings failing = settings;
    failing.proxy = c.proxy;
    const std::optional<ScriptError> error = Get(failing, asked);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), ErrorKind::kRouteFault) << error->what();
    EXPECT_THAT(error->what(), ::testing::Not(HasSubstr("pa55")));
  }
}

// Through a proxy the client never connects to the addresses asked for: with only public
// destinations allowed, each is checked before it is asked, the first and every one a
// redirect leads to, and a refused one never reaches the proxy.
TEST(CurlRoutesTest, ThroughAProxyOnlyPublicDestinationsWhenOnlyTheyMayBeAsked) {
  FixtureHttpServer proxy;
  // An address literal resolves without a network; the proxy answers for it itself.
  proxy.Route("http://8.8.8.8/s", {302, {{"Location", "http://127.0.0.1/secret"}}, ""});
  HttpClientSettings settings;
  settings.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  settings.public_destinations_only = true;
  std::vector<std::string> refused;
  settings.on_refused_destination = [&refused](const std::string& why) { refused.push_back(why); };
  for (const char* url : {"http://10.1.2.3/s", "http://8.8.8.8/s"}) {
    SCOPED_TRACE(url);
    const std::optional<ScriptError> error = Get(settings, url);
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->description(), HasSubstr("the destination is refused"));
  }
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_THAT(refused[0], HasSubstr("10.1.2.3"));
  EXPECT_THAT(refused[1], HasSubstr("127.0.0.1"));
  for (const FixtureRequest& request : proxy.Requests()) {
    EXPECT_EQ(request.target, "http://8.8.8.8/s");  // the redirect's target never asked
  }
}

TEST(CurlRoutesTest, TheSitesAndTheEnginesHeadersUnlessThePageSetsItsOwn) {
  FixtureHttpServer server;
  server.Route("/", {200, {}, "ok"});
  HttpClientSettings settings;
  settings.accept_language = "zh-CN,zh;q=0.9";
  settings.headers = {{"Referer", "http://engine.example/"}, {"X-Engine", "yes"}};
  std::shared_ptr<HttpClient> client = MakeCurlHttpClient(settings, u"MSXML2.ServerXMLHTTP");
  client->Open(u"GET", Utf8ToUtf16(server.Url("/")), false);
  client->SetRequestHeader(u"Referer", u"http://page.example/");
  client->Send();
  const FixtureRequest request = server.Requests().back();
  EXPECT_EQ(request.headers.at("accept-language"), "zh-CN,zh;q=0.9");
  EXPECT_EQ(request.headers.at("referer"), "http://page.example/");
  EXPECT_EQ(request.headers.at("x-engine"), "yes");

  // An engine's own Accept-Language replaces the site's: one header, never two.
  settings.headers.emplace_back("Accept-Language", "en");
  client = MakeCurlHttpClient(settings, u"MSXML2.ServerXMLHTTP");
  client->Open(u"GET", Utf8ToUtf16(server.Url("/")), false);
  client->Send();
  EXPECT_EQ(server.Requests().back().headers.at("accept-language"), "en");
}

TEST(CurlRoutesTest, CookiesAreKeptAndSentBack) {
  FixtureHttpServer server;
  server.Route("/first", {200, {{"Set-Cookie", "session=abc; Path=/"}}, "ok"});
  server.Route("/again", {200, {}, "ok"});
  HttpClientSettings settings;
  settings.cookies = std::make_shared<CookieJar>();
  ASSERT_FALSE(Get(settings, server.Url("/first")).has_value());
  ASSERT_FALSE(Get(settings, server.Url("/again")).has_value());
  EXPECT_EQ(server.Requests().back().headers.at("cookie"), "session=abc");
  // A client without the jar sends none.
  ASSERT_FALSE(Get(HttpClientSettings{}, server.Url("/again")).has_value());
  EXPECT_FALSE(server.Requests().back().headers.contains("cookie"));

  // The jar keeps the newest within its bounds.
  CookieJar jar;
  std::vector<std::string> lines;
  for (size_t i = 0; i < CookieJar::kMaxCookies + 5; ++i)
    lines.push_back("line " + std::to_string(i));
  lines.push_back(std::string(CookieJar::kMaxLineBytes + 1, 'x'));
  jar.Keep(lines);
  const std::vector<std::string> kept = jar.Lines();
  ASSERT_EQ(kept.size(), CookieJar::kMaxCookies);
  EXPECT_EQ(kept.front(), "line 5");
  EXPECT_EQ(kept.back(), "line " + std::to_string(CookieJar::kMaxCookies + 4));
}

TEST(CurlRoutesTest, TheAddressesARedirectLedTo) {
  FixtureHttpServer server;
  server.Route("/s", {302, {{"Location", "/verify?from=s"}}, ""});
  server.Route(
      "/verify",
      {302, {{"Location", "http://127.0.0.1:" + std::to_string(server.port()) + "/done"}}, ""});
  server.Route("/done", {200, {}, "ok"});
  std::shared_ptr<HttpClient> client;
  ASSERT_FALSE(Get(HttpClientSettings{}, server.Url("/s"), &client).has_value());
  const std::vector<std::u16string> visited = client->visited_urls();
  EXPECT_THAT(visited,
              ElementsAre(Utf8ToUtf16(server.Url("/s")), Utf8ToUtf16(server.Url("/verify?from=s")),
                          Utf8ToUtf16(server.Url("/done"))));

  // Of a response's Locations, the first is the one followed, and the one kept; a loop
  // keeps no more addresses than the redirects followed.
  server.Route("/twice", {302, {{"Location", "/done"}, {"Location", "/verify?x"}}, ""});
  ASSERT_FALSE(Get(HttpClientSettings{}, server.Url("/twice"), &client).has_value());
  EXPECT_THAT(client->visited_urls(),
              ElementsAre(Utf8ToUtf16(server.Url("/twice")), Utf8ToUtf16(server.Url("/done"))));
  server.Route("/loop", {302, {{"Location", "/loop"}}, ""});
  ASSERT_TRUE(Get(HttpClientSettings{}, server.Url("/loop"), &client).has_value());
  EXPECT_EQ(client->visited_urls().size(), 11u);
}

}  // namespace
}  // namespace vantiquery
