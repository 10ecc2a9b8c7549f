#include "src/fetch/page_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "src/frame/code_page_936.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/curl_http_client.h"
#include "src/platform/linux_platform.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// 喆 and 镕 are in GBK but not in GB2312; real pages labelled gb2312 hold such characters.
constexpr std::u16string_view kChinesePage = u"<html>中文搜索 喆 镕</html>";

class PageFetchTest : public ::testing::Test {
 protected:
  PageFetchTest() {
    PlatformConfig config;
    config.system_folder = "/nonexistent";
    config.http.max_body_bytes = 64 * 1024;
    RegisterLinuxHostServices(host_.registry(), config);
    server_.Route("/gbk", {200, {{"Content-Type", "text/html"}}, EncodeCodePage936(kChinesePage)});
    server_.Route("/utf8", {200, {}, Utf16ToUtf8(kChinesePage)});
  }

  ScriptValue Fetch(std::u16string_view prog_id, std::vector<ScriptValue> args) {
    auto object = host_.Create(prog_id);
    return TestHost::Call(*object, u"GetHTTPPage", std::move(args));
  }

  ScriptValue Url(std::string_view path) { return ScriptValue(Utf8ToUtf16(server_.Url(path))); }

  TestHost host_;
  FixtureHttpServer server_;
};

TEST_F(PageFetchTest, GbkPageLabelledGb2312DecodesAsGbk) {
  for (std::u16string_view label :
       {u"gb2312", u"GBK", u" gb2312 ", u"x-gbk", u"chinese", u"gb18030"}) {
    SCOPED_TRACE(Utf16ToUtf8(label));
    const ScriptValue page =
        Fetch(u"Vantiquery.Download",
              {Url("/gbk"), ScriptValue(label), ScriptValue::Null(), ScriptValue::Null()});
    ASSERT_TRUE(page.is_text());
    EXPECT_EQ(page.text(), kChinesePage);
  }
  EXPECT_EQ(Fetch(u"Vantiquery.Keyword", {Url("/utf8"), ScriptValue(u"utf-8")}).text(),
            kChinesePage);
}

TEST_F(PageFetchTest, OnlyStatus200Counts) {
  for (const int status : {404, 500, 203, 206, 302, 403}) {
    SCOPED_TRACE(status);
    server_.Route("/status", {status, {}, "body"});
    EXPECT_TRUE(
        Fetch(u"Vantiquery.KeywordTest", {Url("/status"), ScriptValue(u"utf-8")}).is_empty());
    EXPECT_EQ(host_.response().text(), u"");  // a failed fetch writes nothing
  }
  server_.Route("/empty", {200, {}, ""});
  const ScriptValue empty_page =
      Fetch(u"Vantiquery.KeywordTest", {Url("/empty"), ScriptValue(u"utf-8")});
  EXPECT_TRUE(empty_page.is_text());
  EXPECT_EQ(empty_page.text(), u"");
}

TEST_F(PageFetchTest, RedirectsAreFollowed) {
  server_.Route("/moved", {302, {{"Location", "/utf8"}}, ""});
  EXPECT_EQ(Fetch(u"Vantiquery.Keyword", {Url("/moved"), ScriptValue(u"utf-8")}).text(),
            kChinesePage);
}

TEST_F(PageFetchTest, UnknownCharsetIsEmptyFromTheFetchAndAnErrorFromTheDecoder) {
  EXPECT_TRUE(Fetch(u"Vantiquery.Keyword", {Url("/utf8"), ScriptValue(u"no-such-set")}).is_empty());
  auto keyword = host_.Create(u"Vantiquery.Keyword");
  EXPECT_THAT(
      [&] {
        TestHost::Call(*keyword, u"BytesToBstr",
                       {ScriptValue(ScriptArray{ScriptValue(65)}), ScriptValue(u"no-such-set")});
      },
      ThrowsScriptError(kInvalidProcedureCall, HasSubstr("no-such-set")));
}

TEST_F(PageFetchTest, BytesToBstrTakesAnArrayOfBytes) {
  auto browse = host_.Create(u"Vantiquery.Browse");
  ScriptArray bytes;
  for (const char c : EncodeCodePage936(u"中文")) {
    bytes.emplace_back(static_cast<int32_t>(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(
      TestHost::Call(*browse, u"BytesToBstr", {ScriptValue(bytes), ScriptValue(u"gbk")}).text(),
      u"中文");
  for (const ScriptValue& not_bytes :
       {ScriptValue(u"text"), ScriptValue(ScriptArray{ScriptValue(256)}),
        ScriptValue(ScriptArray{ScriptValue(u"a")})}) {
    EXPECT_THROW(TestHost::Call(*browse, u"BytesToBstr", {not_bytes, ScriptValue(u"gbk")}),
                 ScriptError);
  }
  // Bad byte sequences decode to U+FFFD; a byte-order mark is not text.
  EXPECT_EQ(TestHost::Call(
                *browse, u"BytesToBstr",
                {ScriptValue(ScriptArray{ScriptValue(0xEF), ScriptValue(0xBB), ScriptValue(0xBF),
                                         ScriptValue(0x61), ScriptValue(0xFF)}),
                 ScriptValue(u"utf-8")})
                .text(),
            u"a\xFFFD");
}

TEST_F(PageFetchTest, OptionalHeaderIsSentUnlessItsNameIsNull) {
  Fetch(u"Vantiquery.Download",
        {Url("/utf8"), ScriptValue(u"utf-8"), ScriptValue::Null(), ScriptValue(u"ignored")});
  Fetch(u"Vantiquery.EngineTest",
        {Url("/utf8"), ScriptValue(u"utf-8"), ScriptValue(u"X-Engine-Key"), ScriptValue(u"k1")});
  // A header the client refuses (an empty name) is left out; the request still goes.
  const ScriptValue page = Fetch(u"Vantiquery.Download", {Url("/utf8"), ScriptValue(u"utf-8"),
                                                          ScriptValue(u""), ScriptValue(u"v")});
  EXPECT_EQ(page.text(), kChinesePage);
  const std::vector<FixtureRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].headers.contains("x-engine-key"));
  EXPECT_EQ(requests[1].headers.at("x-engine-key"), "k1");
  for (const FixtureRequest& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.headers.contains("cookie"));
  }
}

TEST_F(PageFetchTest, AHeaderWithAnEmptyValueIsSentEmpty) {
  Fetch(u"Vantiquery.Download",
        {Url("/utf8"), ScriptValue(u"utf-8"), ScriptValue(u"X-Test"), ScriptValue(u"")});
  const std::vector<FixtureRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0].headers.contains("x-test"));
  EXPECT_EQ(requests[0].headers.at("x-test"), "");
}

TEST_F(PageFetchTest, AnAddressWithAControlCharacterIsNotFetched) {
  for (const char16_t control : {u'\0', u'\x01', u'\t', u'\x7F'}) {
    SCOPED_TRACE(static_cast<int>(control));
    std::u16string address = Utf8ToUtf16(server_.Url("/utf8"));
    address += control;
    address += u"evil";
    EXPECT_TRUE(
        Fetch(u"Vantiquery.Keyword", {ScriptValue(address), ScriptValue(u"utf-8")}).is_empty());
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// A failed fetch is the empty value only when the failure is the client's own: a fault of
// the program reaches the page instead of passing for a page that could not be fetched.
TEST_F(PageFetchTest, OtherFailuresAreNotTakenForAFailedFetch) {
  class BrokenClient : public HttpClient {
   public:
    std::u16string_view ClassName() const override { return u"Broken"; }
    void SetTimeouts(int32_t, int32_t, int32_t, int32_t) override {}
    void Open(std::u16string_view, std::u16string_view, bool) override {}
    void SetRequestHeader(std::u16string_view, std::u16string_view) override {}
    void Send() override { throw std::out_of_range("a fault of the program"); }
    int32_t ready_state() const override { return kReadyStateUnopened; }
    int32_t status() const override { return 0; }
    const std::string& response_body() const override { return body_; }
    std::optional<std::u16string> GetResponseHeader(std::u16string_view) const override {
      return std::nullopt;
    }

   private:
    std::string body_;
  };
  host_.registry().Register(kHttpClientNames[0], [] { return std::make_shared<BrokenClient>(); });
  EXPECT_THROW(Fetch(u"Vantiquery.Keyword", {Url("/utf8"), ScriptValue(u"utf-8")}),
               std::out_of_range);
}

TEST_F(PageFetchTest, ClientNamesAreTriedInOrder) {
  // The first name fails: the second serves, leaving no trace.
  host_.registry().Register(u"MSXML2.ServerXMLHTTP.4.0", []() -> std::shared_ptr<ScriptObject> {
    throw MakeError(kCannotCreateObject, "test", "not installed");
  });
  EXPECT_EQ(Fetch(u"Vantiquery.Keyword", {Url("/utf8"), ScriptValue(u"utf-8")}).text(),
            kChinesePage);
  // None of the four: empty, and no error.
  for (std::u16string_view name : kHttpClientNames) host_.registry().Unregister(name);
  EXPECT_TRUE(Fetch(u"Vantiquery.Keyword", {Url("/utf8"), ScriptValue(u"utf-8")}).is_empty());
  EXPECT_TRUE(server_.Requests().size() == 1u);
}

TEST_F(PageFetchTest, UnusableAddressesGiveEmpty) {
  for (const ScriptValue& url :
       {ScriptValue(u""), ScriptValue(u"not a url"), ScriptValue(u"ftp://127.0.0.1/x"),
        ScriptValue(u"file:///etc/passwd"), ScriptValue::Null(),
        ScriptValue(u"http://127.0.0.1:1/refused")}) {
    EXPECT_TRUE(Fetch(u"Vantiquery.Keyword", {url, ScriptValue(u"utf-8")}).is_empty());
  }
}

TEST_F(PageFetchTest, BodiesOverTheCapFail) {
  const std::string big(100 * 1024, 'a');
  server_.Route("/big", {200, {}, big});
  FixtureResponse chunked{200, {}, big};
  chunked.chunked = true;
  server_.Route("/big-chunked", chunked);
  EXPECT_TRUE(Fetch(u"Vantiquery.Keyword", {Url("/big"), ScriptValue(u"utf-8")}).is_empty());
  EXPECT_TRUE(
      Fetch(u"Vantiquery.Keyword", {Url("/big-chunked"), ScriptValue(u"utf-8")}).is_empty());
  FixtureResponse small_chunked{200, {}, "chunked body"};
  small_chunked.chunked = true;
  server_.Route("/small-chunked", small_chunked);
  EXPECT_EQ(Fetch(u"Vantiquery.Keyword", {Url("/small-chunked"), ScriptValue(u"utf-8")}).text(),
            u"chunked body");
}

TEST_F(PageFetchTest, FetchResponseGivesAnyCompletedExchange) {
  Server& server = *host_.page().scripting_context()->server();
  server_.Route("/gone", {404, {{"Content-Type", "text/plain"}}, "gone"});
  const std::optional<FetchedResponse> gone =
      FetchResponse(server, u"GET", Url("/gone"), kPageFetchTimeouts, std::nullopt);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->body, "gone");
  EXPECT_EQ(gone->content_type, u"text/plain");

  const std::optional<FetchedResponse> head =
      FetchResponse(server, u"HEAD", Url("/utf8"), kSnapshotFetchTimeouts, std::nullopt);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->content_type, std::nullopt);  // the route sends none
  EXPECT_EQ(server_.Requests().back().method, "HEAD");

  EXPECT_FALSE(FetchResponse(server, u"GET", ScriptValue(u"http://127.0.0.1:1/"),
                             kPageFetchTimeouts, std::nullopt));
  EXPECT_FALSE(FetchResponse(server, u"POST", Url("/utf8"), kPageFetchTimeouts, std::nullopt));
}

TEST_F(PageFetchTest, DetachedObjectFetchesNothing) {
  auto keyword = host_.Create(u"Vantiquery.Keyword", false);
  EXPECT_TRUE(
      TestHost::Call(*keyword, u"GetHTTPPage", {Url("/utf8"), ScriptValue(u"utf-8")}).is_empty());
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(PageFetchTest, SilentServerGivesEmptyAfterTheReceiveTimeOut) {
  FixtureResponse silent;
  silent.never_answer = true;
  server_.Route("/silent", silent);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(Fetch(u"Vantiquery.Keyword", {Url("/silent"), ScriptValue(u"utf-8")}).is_empty());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The receive limit is 10 s; the overall cap (45 s) must not be what ended it.
  EXPECT_GE(seconds, 9.0);
  EXPECT_LT(seconds, 25.0);
}

}  // namespace
}  // namespace vantiquery

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// The receive time-out is the longest silence, wherever in the response it falls: a
// server that stops after part of the body is given up on as soon as it has been silent
// that long, not after an average speed over the transfer drops.
TEST(CurlHttpClientTest, SilenceAfterPartOfTheBodyEndsTheExchange) {
  FixtureHttpServer server;
  FixtureResponse stalling{200, {}, std::string(2 << 20, 'x')};
  stalling.stall_after_bytes = 1 << 20;
  server.Route("/stall", stalling);
  auto client = MakeCurlHttpClient(HttpClientSettings{}, u"MSXML2.ServerXMLHTTP");
  client->SetTimeouts(1000, 1000, 1000, 1000);
  client->Open(u"GET", Utf8ToUtf16(server.Url("/stall")), false);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THAT([&] { client->Send(); },
              ThrowsScriptError(kHttpTimedOut, HasSubstr("nothing was received for 1000 ms")));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The overall cap would end it after 6 s.
  EXPECT_LT(seconds, 4.0);
  EXPECT_NE(client->ready_state(), kReadyStateCompleted);
}

// The total time-out bounds an exchange that is never silent for long: here a body a
// byte every 100 ms, a second in all.
TEST(CurlHttpClientTest, TheTotalTimeOutEndsAnExchangeThatTakesLonger) {
  FixtureHttpServer server;
  FixtureResponse trickling{200, {}, "0123456789"};
  trickling.trickle = std::chrono::milliseconds(100);
  server.Route("/trickle", trickling);
  for (const int32_t total_ms : {300, 0}) {
    SCOPED_TRACE(total_ms);
    auto client = MakeCurlHttpClient(HttpClientSettings{}, u"MSXML2.ServerXMLHTTP");
    client->SetTimeouts(1000, 1000, 1000, 1000);
    client->SetTotalTimeout(total_ms);
    client->Open(u"GET", Utf8ToUtf16(server.Url("/trickle")), false);
    if (total_ms > 0) {
      EXPECT_THAT([&] { client->Send(); },
                  ThrowsScriptError(kHttpTimedOut, HasSubstr("timed out")));
      EXPECT_NE(client->ready_state(), kReadyStateCompleted);
    } else {
      client->Send();  // within the time-outs' own sum
      EXPECT_EQ(client->response_body(), "0123456789");
    }
  }
}

// With the policy on, the address actually connected to must be public: the fixture
// server on loopback is refused, directly and behind a redirect, and the host is told why.
TEST(CurlHttpClientTest, PublicDestinationsOnlyRefusesLoopback) {
  FixtureHttpServer server;
  server.Route("/page", {200, {}, "inside"});
  server.Route("/moved", {302, {{"Location", "/page"}}, ""});
  std::vector<std::string> refusals;
  HttpClientSettings settings;
  settings.public_destinations_only = true;
  settings.on_refused_destination = [&](const std::string& reason) { refusals.push_back(reason); };
  for (const char* path : {"/page", "/moved"}) {
    SCOPED_TRACE(path);
    auto client = MakeCurlHttpClient(settings, u"MSXML2.ServerXMLHTTP");
    client->SetTimeouts(5000, 5000, 5000, 10000);
    client->Open(u"GET", Utf8ToUtf16(server.Url(path)), false);
    EXPECT_THAT([&] { client->Send(); },
                ThrowsScriptError(kHttpCannotConnect, HasSubstr("127.0.0.1 is a loopback")));
  }
  EXPECT_TRUE(server.Requests().empty());
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_THAT(refusals[0], HasSubstr(server.Url("/page")));

  // Off (the default), the same page is fetched.
  auto client = MakeCurlHttpClient(HttpClientSettings{}, u"MSXML2.ServerXMLHTTP");
  client->SetTimeouts(5000, 5000, 5000, 10000);
  client->Open(u"GET", Utf8ToUtf16(server.Url("/moved")), false);
  client->Send();
  EXPECT_EQ(client->response_body(), "inside");
}

// The bodies a process receives at once share one budget: a body that would go past it
// fails its exchange as out of memory (the host's state, not the server's), whatever the
// body declares, and what a client holds is given back when its body goes.
TEST(CurlHttpClientTest, BodiesShareTheProcesssReceivingBudget) {
  FixtureHttpServer server;
  FixtureResponse close_delimited{200, {}, std::string(300 * 1024, 'c')};
  close_delimited.close_delimited = true;
  server.Route("/close-delimited", close_delimited);
  server.Route("/small", {200, {}, std::string(200 * 1024, 's')});
  HttpClientSettings settings;
  settings.budget = std::make_shared<ReceivingBudget>(256 * 1024);
  const auto fetch = [&](std::shared_ptr<HttpClient> client, const char* path) {
    client->SetTimeouts(5000, 5000, 5000, 10000);
    client->Open(u"GET", Utf8ToUtf16(server.Url(path)), false);
    client->Send();
  };

  auto first = MakeCurlHttpClient(settings, u"MSXML2.ServerXMLHTTP");
  EXPECT_THAT([&] { fetch(first, "/close-delimited"); },
              ThrowsScriptError(kOutOfMemory, HasSubstr("(262144 bytes) is spent")));
  EXPECT_EQ(settings.budget->available(), 256u * 1024);  // a failed body holds nothing

  fetch(first, "/small");
  EXPECT_EQ(first->response_body().size(), 200u * 1024);
  EXPECT_EQ(settings.budget->available(), 56u * 1024);
  // While the first client holds its body, a second one does not fit beside it.
  auto second = MakeCurlHttpClient(settings, u"MSXML2.ServerXMLHTTP");
  EXPECT_THAT([&] { fetch(second, "/small"); },
              ThrowsScriptError(kOutOfMemory, HasSubstr("budget")));
  first.reset();
  EXPECT_EQ(settings.budget->available(), 256u * 1024);
  fetch(second, "/small");
  EXPECT_EQ(second->response_body().size(), 200u * 1024);

  // The cap of one body holds without a declared length too.
  HttpClientSettings capped;
  capped.max_body_bytes = 100 * 1024;
  EXPECT_THAT(
      [&] { fetch(MakeCurlHttpClient(capped, u"MSXML2.ServerXMLHTTP"), "/close-delimited"); },
      ThrowsScriptError(kHttpConnectionFailed, HasSubstr("larger than 102400 bytes")));
}

// The client itself: HEAD requests and response headers, which the snapshot uses.
TEST(CurlHttpClientTest, HeadRequestsAndResponseHeaders) {
  FixtureHttpServer server;
  server.Route(
      "/page",
      {403, {{"Content-Type", "text/html; charset=GB2312"}, {"X-A", "1"}}, "forbidden body"});
  server.Route("/moved", {301, {{"Location", "/page"}, {"X-A", "from the redirect"}}, ""});
  auto client = MakeCurlHttpClient(HttpClientSettings{}, u"MSXML2.ServerXMLHTTP");
  EXPECT_EQ(client->ClassName(), u"MSXML2.ServerXMLHTTP");
  EXPECT_EQ(client->ready_state(), 0);
  client->SetTimeouts(5000, 5000, 5000, 10000);
  client->Open(u"HEAD", Utf8ToUtf16(server.Url("/moved")), false);
  EXPECT_EQ(client->ready_state(), 1);
  client->Send();
  EXPECT_EQ(client->ready_state(), 4);
  EXPECT_EQ(client->status(), 403);
  EXPECT_EQ(client->GetResponseHeader(u"content-type"), u"text/html; charset=GB2312");
  EXPECT_EQ(client->GetResponseHeader(u"X-A"), u"1");  // the final response's headers only
  EXPECT_EQ(client->GetResponseHeader(u"Location"), std::nullopt);
  EXPECT_EQ(client->response_body(), "");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].method, "HEAD");

  for (const auto& [method, url] :
       std::vector<std::pair<std::u16string, std::u16string>>{{u"POST", u"http://127.0.0.1/"},
                                                              {u"GET", u"ftp://127.0.0.1/"},
                                                              {u"GET", u"no address"}}) {
    auto refused = MakeCurlHttpClient(HttpClientSettings{}, u"MSXML2.ServerXMLHTTP");
    EXPECT_THROW(refused->Open(method, url, false), ScriptError);
  }
  auto asynchronous = MakeCurlHttpClient(HttpClientSettings{}, u"MSXML2.ServerXMLHTTP");
  EXPECT_THROW(asynchronous->Open(u"GET", u"http://127.0.0.1/", true), ScriptError);
  EXPECT_THROW(asynchronous->Send(), ScriptError);  // nothing open
}

}  // namespace
}  // namespace vantiquery
