#include "host/engines/observed_http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/frame/text.h"
#include "src/platform/curl_http_client.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

class ObservedHttpClientTest : public ::testing::Test {
 protected:
  // A platform client wrapped so that every exchange lands in exchanges_.
  std::shared_ptr<HttpClient> NewClient(HttpClientSettings settings = {}) {
    return ObserveHttpClient(
        MakeCurlHttpClient(settings, u"MSXML2.ServerXMLHTTP"),
        [this](const HttpExchange& exchange) { exchanges_.push_back(exchange); });
  }

  FixtureHttpServer server_;
  std::vector<HttpExchange> exchanges_;
};

// The wrapped client does what the platform's does, and each exchange's status is told.
TEST_F(ObservedHttpClientTest, ReportsTheStatusOfEachExchange) {
  server_.Route("/ok", {200, {{"Content-Type", "text/html; charset=gbk"}}, "\xD6\xD0"});
  server_.Route("/busy", {503, {}, "try later"});
  server_.Route("/refused", {403, {}, "no"});
  const std::shared_ptr<HttpClient> client = NewClient();
  EXPECT_EQ(client->ClassName(), u"MSXML2.ServerXMLHTTP");

  const struct {
    const char* path;
    int32_t status;
    std::string body;
  } cases[] = {{"/ok", 200, "\xD6\xD0"}, {"/busy", 503, "try later"}, {"/refused", 403, "no"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    exchanges_.clear();
    client->Open(u"GET", Utf8ToUtf16(server_.Url(c.path)), false);
    client->SetRequestHeader(u"Referer", u"http://site.example/");
    client->Send();
    EXPECT_EQ(client->ready_state(), kReadyStateCompleted);
    EXPECT_EQ(client->status(), c.status);
    EXPECT_EQ(client->response_body(), c.body);
    ASSERT_EQ(exchanges_.size(), 1u);
    EXPECT_EQ(exchanges_[0].status, c.status);
    EXPECT_EQ(exchanges_[0].error_number, 0);
    EXPECT_EQ(exchanges_[0].error, "");
  }
  EXPECT_EQ(client->GetResponseHeader(u"content-type"), std::nullopt);  // /refused had none
  const std::vector<FixtureRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].headers.at("referer"), "http://site.example/");  // passed on
}

// A failed exchange is told with its error, and the error still reaches the caller.
TEST_F(ObservedHttpClientTest, ReportsAndRethrowsTheError) {
  FixtureResponse silent;
  silent.never_answer = true;
  server_.Route("/silent", silent);
  const std::shared_ptr<HttpClient> client = NewClient();
  client->SetTimeouts(1000, 1000, 1000, 300);
  client->Open(u"GET", Utf8ToUtf16(server_.Url("/silent")), false);
  EXPECT_THAT([&] { client->Send(); }, ThrowsScriptError(kHttpTimedOut));
  EXPECT_NE(client->ready_state(), kReadyStateCompleted);
  ASSERT_EQ(exchanges_.size(), 1u);
  EXPECT_EQ(exchanges_[0].status, std::nullopt);
  EXPECT_EQ(exchanges_[0].error_number, kHttpTimedOut);
  EXPECT_NE(exchanges_[0].error, "");
  EXPECT_GE(exchanges_[0].duration.count(), 250);

  // A destination refused before any byte is sent is an error of its own.
  HttpClientSettings public_only;
  public_only.public_destinations_only = true;
  const std::shared_ptr<HttpClient> guarded = NewClient(public_only);
  guarded->Open(u"GET", Utf8ToUtf16(server_.Url("/silent")), false);
  EXPECT_THAT([&] { guarded->Send(); }, ThrowsScriptError(kHttpCannotConnect));
  ASSERT_EQ(exchanges_.size(), 2u);
  EXPECT_EQ(exchanges_[1].error_number, kHttpCannotConnect);
  EXPECT_THAT(exchanges_[1].error, HasSubstr("refused"));
}

// A call that fails before the exchange (an address the client does not take) is no
// exchange: nothing is told.
TEST_F(ObservedHttpClientTest, AnOpenThatFailsIsNoExchange) {
  const std::shared_ptr<HttpClient> client = NewClient();
  EXPECT_THAT([&] { client->Open(u"GET", u"ftp://example.com/", false); }, ThrowsScriptError(5));
  EXPECT_TRUE(exchanges_.empty());
}

}  // namespace
}  // namespace vantiquery
