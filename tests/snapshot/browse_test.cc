/*
 * Drives the browsing object against a local fixture server: a test routes a page, calls a method
 * by name through the host, and checks the value returned or the text written to the current
 * page's response. The way tested runs from fetching over finding the charset and decoding to
 * stripping the markup and marking the keyword. A failed fetch shows as an Empty value from
 * GetHTTPPage and PageTypeVerify, but as the kFailed text from Browse. RecordingHttpClient stands
 * in for the registered client where the time-outs themselves are checked.
 */
#include "src/snapshot/browse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/frame/code_page_936.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/curl_http_client.h"
#include "src/platform/linux_platform.h"
#include "src/snapshot/keyword_tag.h"
#include "src/snapshot/snapshot_fetch.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

// Browse writes this both when no page could be had and when a fetched page has no text left.
constexpr std::u16string_view kFailed = u"网络故障或数据错误！";

// The requests a client was asked to make: method and time-outs.
struct RecordedRequest {
  std::u16string method;
  // Milliseconds in the order resolve, connect, send, receive; stays empty when SetTimeouts is not
  // called.
  std::vector<int32_t> timeouts;
};

// A real client that also records what it was asked to do.
class RecordingHttpClient final : public HttpClient {
 public:
  RecordingHttpClient(std::shared_ptr<std::vector<RecordedRequest>> log)
      : client_(MakeCurlHttpClient(HttpClientSettings{}, u"MSXML2.ServerXMLHTTP.4.0")),
        log_(std::move(log)) {
    // Each client built adds one entry and its later calls fill back(), so the log is right only
    // while clients are used one after another. It goes through log_ because the parameter has
    // been moved from.
    log_->emplace_back();
  }
  std::u16string_view ClassName() const override { return client_->ClassName(); }
  void SetTimeouts(int32_t resolve_ms, int32_t connect_ms, int32_t send_ms,
                   int32_t receive_ms) override {
    // Logged before forwarding, so the entry is there even if the real client throws.
    log_->back().timeouts = {resolve_ms, connect_ms, send_ms, receive_ms};
    client_->SetTimeouts(resolve_ms, connect_ms, send_ms, receive_ms);
  }
  void Open(std::u16string_view method, std::u16string_view url, bool async) override {
    log_->back().method = method;
    client_->Open(method, url, async);
  }
  void SetRequestHeader(std::u16string_view name, std::u16string_view value) override {
    client_->SetRequestHeader(name, value);
  }
  void Send() override { client_->Send(); }
  int32_t ready_state() const override { return client_->ready_state(); }
  int32_t status() const override { return client_->status(); }
  const std::string& response_body() const override { return client_->response_body(); }
  std::optional<std::u16string> GetResponseHeader(std::u16string_view name) const override {
    return client_->GetResponseHeader(name);
  }

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<std::vector<RecordedRequest>> log_;
};

// googletest builds a new fixture for each test, so routes, recorded requests and registered
// classes do not carry over from one test to the next.
class BrowseTest : public ::testing::Test {
 protected:
  BrowseTest() {
    PlatformConfig config;
    config.system_folder = "/nonexistent";
    RegisterLinuxHostServices(host_.registry(), config);
  }

  ScriptValue Url(std::string_view path) const {
    return ScriptValue(Utf8ToUtf16(server_.Url(path)));
  }

  // Asks the host for the object anew on each call, so a test does not lean on state kept from an
  // earlier call.
  ScriptValue Call(std::u16string_view method, std::vector<ScriptValue> args) {
    auto browse = host_.Create(u"Vantiquery.Browse");
    return TestHost::Call(*browse, method, std::move(args));
  }

  // What Browse writes for the page at `path`.
  std::u16string Browse(std::string_view path, std::u16string_view keyword,
                        std::u16string_view default_charset = u"iso-8859-1") {
    // A new page first, so that the text returned holds this call's output and nothing from an
    // earlier one.
    host_.NewPage();
    Call(u"Browse", {ScriptValue(keyword), Url(path), ScriptValue(default_charset)});
    return host_.response().text();
  }

  Server& server() { return *host_.page().scripting_context()->server(); }

  TestHost host_;
  FixtureHttpServer server_;
};

// Takes the whole parameter, not just the charset's name, so that cases can vary its spelling, as
// in "Charset=utf-8".
std::string MetaTag(std::string_view charset_parameter) {
  return "<meta http-equiv=\"Content-Type\" content=\"text/html; " +
         std::string(charset_parameter) + "\">";
}

// Calls SnapshotCharset directly, without a fetch. A name taken from the header is what follows
// its last "=", so "charset=utf-8; x=y" gives "y"; with no "=" to cut at, the whole header comes
// back. Such names are returned as they are, and only decoding fails on them later.
TEST_F(BrowseTest, CharsetNameFromHeaderThenMetaTagThenDefault) {
  const struct {
    const char* what;
    std::u16string header;
    std::string body;
    std::u16string name;
  } cases[] = {
      {"the header's name, upper case and all", u"text/html; charset=GB2312",
       MetaTag("charset=utf-8"), u"GB2312"},
      {"charset=none: the meta tag decides", u"text/html; charset=none", MetaTag("charset=utf-8"),
       u"utf-8"},
      {"charset=none and no tag: the default", u"text/html; charset=none", "<p>x</p>", u"DEFAULT"},
      {"no charset in the header: the meta tag", u"text/html", MetaTag("charset=utf-8"), u"utf-8"},
      {"Charset with a capital C in the tag: the default", u"text/html", MetaTag("Charset=utf-8"),
       u"DEFAULT"},
      {"two tags: the first", u"text/html", MetaTag("charset=big5") + MetaTag("charset=utf-8"),
       u"big5"},
      {"content before http-equiv: the default", u"text/html",
       "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">", u"DEFAULT"},
      {"charset without =: the whole header", u"text/html; charset", MetaTag("charset=utf-8"),
       u"text/html; charset"},
      {"a trailing parameter: what follows the last =", u"text/html; charset=utf-8; x=y", "", u"y"},
      {"no header: the meta tag", u"", MetaTag("charset=gbk"), u"gbk"},
      {"the header's letters are kept", u"TEXT/HTML; CHARSET=UTF-8", "", u"UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // "DEFAULT" is no charset's name, so a result equal to it can only have come from this
    // argument.
    const ScriptValue name = SnapshotCharset(server(), c.header, c.body, ScriptValue(u"DEFAULT"));
    ASSERT_TRUE(name.is_text());
    EXPECT_EQ(name.text(), c.name);
  }
}

TEST_F(BrowseTest, PagesAreDecodedInTheNameFoundOrGiveTheFixedMessage) {
  // This body has no meta tag, so only the header's GB2312 can lead to the right characters.
  const std::string gbk = EncodeCodePage936(u"<p>中文页面</p>");
  // Carries its own tag, and the calls below pass iso-8859-1 as the default: if the tag were
  // missed, the Chinese text would come out garbled instead of failing quietly.
  const std::string utf8 = MetaTag("charset=utf-8") + Utf16ToUtf8(u"<p>中文页面</p>");
  server_.Route("/gb2312", {200, {{"Content-Type", "text/html; charset=GB2312"}}, gbk});
  server_.Route("/none", {200, {{"Content-Type", "text/html; charset=none"}}, utf8});
  server_.Route("/meta", {200, {{"Content-Type", "text/html"}}, utf8});
  server_.Route("/no-type", {200, {}, utf8});
  server_.Route("/no-equals", {200, {{"Content-Type", "text/html; charset"}}, utf8});
  server_.Route("/parameter", {200, {{"Content-Type", "text/html; charset=utf-8; x=y"}}, utf8});
  // The two error pages have a good header and body, so the status alone must make them fail.
  server_.Route("/404", {404, {{"Content-Type", "text/html; charset=utf-8"}}, utf8});
  server_.Route("/500", {500, {{"Content-Type", "text/html; charset=utf-8"}}, utf8});
  const struct {
    const char* path;
    // nullopt stands for an Empty result here and for the fixed message from Browse. "/no-equals"
    // and "/parameter" end that way because the names found, "text/html; charset" and "y", cannot
    // be decoded.
    std::optional<std::u16string> page;  // what GetHTTPPage gives
  } cases[] = {
      {"/gb2312", u"<p>中文页面</p>"}, {"/none", Utf8ToUtf16(utf8)}, {"/meta", Utf8ToUtf16(utf8)},
      {"/no-type", Utf8ToUtf16(utf8)}, {"/no-equals", std::nullopt}, {"/parameter", std::nullopt},
      {"/404", std::nullopt},          {"/500", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ScriptValue page = Call(u"GetHTTPPage", {Url(c.path), ScriptValue(u"iso-8859-1")});
    if (c.page) {
      ASSERT_TRUE(page.is_text());
      EXPECT_EQ(page.text(), *c.page);
      // The page value keeps its markup, while Browse drops the tags, the meta tag included. The
      // empty keyword marks nothing.
      EXPECT_EQ(Browse(c.path, u""), u"中文页面");
    } else {
      EXPECT_TRUE(page.is_empty());
      EXPECT_EQ(Browse(c.path, u""), kFailed);
    }
  }
  // An empty or null address: nothing fetched, the fixed message.
  EXPECT_TRUE(Call(u"GetHTTPPage", {ScriptValue(u""), ScriptValue(u"utf-8")}).is_empty());
  EXPECT_TRUE(Call(u"GetHTTPPage", {ScriptValue::Null(), ScriptValue(u"utf-8")}).is_empty());
  host_.NewPage();
  Call(u"Browse", {ScriptValue(u"x"), ScriptValue(u""), ScriptValue(u"utf-8")});
  EXPECT_EQ(host_.response().text(), kFailed);
}

// The ">" inside the quoted onclick must not end the tag, or the rest of the attribute would show
// up as text. Script and style contents go too. The line end after the head becomes the leading
// break, and the two line ends between the paragraphs become a single one.
TEST_F(BrowseTest, BrowseWritesTheTextWithTheWordsMarked) {
  server_.Route("/page", {200,
                          {{"Content-Type", "text/html; charset=utf-8"}},
                          "<html><head><style>p {}</style><script>var apple;</script></head>\n"
                          "<body><p onclick=\"go('>')\">An Apple a day</p>\n\n<p>keeps it away"
                          "</p></body></html>"});
  // The keyword is split at the blank into two words, matched without regard to case. The
  // keyword's spelling replaces the page's: "Apple" is written as "apple" and "day" as "DAY".
  EXPECT_EQ(Browse("/page", u"apple DAY"), u"<br>An " + std::u16string(kKeywordMarkingOpen) +
                                               u"apple" + std::u16string(kKeywordMarkingClose) +
                                               u" a " + std::u16string(kKeywordMarkingOpen) +
                                               u"DAY" + std::u16string(kKeywordMarkingClose) +
                                               u"<br>keeps it away");
  // A page that is nothing but markup on one line has no text.
  server_.Route("/markup", {200, {{"Content-Type", "text/html; charset=utf-8"}}, "<p><b></b></p>"});
  EXPECT_EQ(Browse("/markup", u"x"), kFailed);
}

TEST_F(BrowseTest, PageTextCannotOpenATag) {
  // The "<" has no ">" after it in the page, so no step removes it; the break written for
  // the line end would close it into an image with the page's handler.
  server_.Route("/hostile", {200,
                             {{"Content-Type", "text/html; charset=utf-8"}},
                             "hello <img src=x onerror=alert(1)//\nworld"});
  // The marking lands right behind the "<", and the escape must still hold there.
  EXPECT_EQ(Browse("/hostile", u"img"), u"hello &lt;" + std::u16string(kKeywordMarkingOpen) +
                                            u"img" + std::u16string(kKeywordMarkingClose) +
                                            u" src=x onerror=alert(1)//<br>world");
  // Without a keyword the result must be escaped just the same, so the escape cannot depend on a
  // word being marked.
  EXPECT_EQ(Browse("/hostile", u""), u"hello &lt;img src=x onerror=alert(1)//<br>world");
}

// Not every error status hides the type: 403 still gives it, while 404, 500 and 503 give Empty. A
// 302 gives its own type; it names no new location to follow. An answer without the header gives
// an empty text, which is not the same as Empty.
TEST_F(BrowseTest, PageTypeVerifyGivesTheContentTypeOfAHeadRequest) {
  const struct {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    ScriptValue type;
  } cases[] = {
      {200,
       {{"Content-Type", "text/html; charset=utf-8"}},
       ScriptValue(u"text/html; charset=utf-8")},
      {200, {}, ScriptValue(u"")},
      {403, {{"Content-Type", "text/plain"}}, ScriptValue(u"text/plain")},
      {302, {{"Content-Type", "text/html"}}, ScriptValue(u"text/html")},
      {404, {{"Content-Type", "text/html"}}, ScriptValue()},
      {500, {{"Content-Type", "text/html"}}, ScriptValue()},
      {503, {{"Content-Type", "text/html"}}, ScriptValue()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The same path is routed again on each pass, so the newest answer has to take the place of
    // the one before.
    server_.Route("/typed", {c.status, c.headers, "body"});
    const ScriptValue type = Call(u"PageTypeVerify", {Url("/typed")});
    // Comparing kinds first is what tells an empty text from Empty; the text is then read only
    // where one is expected.
    EXPECT_EQ(type.kind(), c.type.kind());
    if (c.type.is_text()) {
      EXPECT_EQ(type.text(), c.type.text());
    }
    EXPECT_EQ(server_.Requests().back().method, "HEAD");
  }
  EXPECT_TRUE(Call(u"PageTypeVerify", {ScriptValue(u"")}).is_empty());
  EXPECT_TRUE(Call(u"PageTypeVerify", {ScriptValue(u"http://127.0.0.1:1/")}).is_empty());
  auto detached = host_.Create(u"Vantiquery.Browse", false);
  EXPECT_TRUE(TestHost::Call(*detached, u"PageTypeVerify", {Url("/typed")}).is_empty());
}

// Pins the limits per method: Browse allows its page fetch twice the time of its HEAD request, and
// the keyword object's GetHTTPPage uses the shorter set although the method has the same name.
TEST_F(BrowseTest, EachRequestHasItsTimeOuts) {
  auto log = std::make_shared<std::vector<RecordedRequest>>();
  // The factory holds its own reference to the log, because the registry belongs to the fixture
  // and outlives this test's local variables.
  host_.registry().Register(kHttpClientNames[0], [log]() -> std::shared_ptr<ScriptObject> {
    return std::make_shared<RecordingHttpClient>(log);
  });
  server_.Route("/page", {200, {{"Content-Type", "text/html; charset=utf-8"}}, "x"});
  Call(u"GetHTTPPage", {Url("/page"), ScriptValue(u"utf-8")});
  Call(u"PageTypeVerify", {Url("/page")});
  auto keyword = host_.Create(u"Vantiquery.Keyword");
  TestHost::Call(*keyword, u"GetHTTPPage", {Url("/page"), ScriptValue(u"utf-8")});
  // An assertion that stops the test, since the lines below index three entries. It also shows
  // that each call made exactly one client.
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ((*log)[0].method, u"GET");
  EXPECT_EQ((*log)[0].timeouts, (std::vector<int32_t>{10000, 10000, 10000, 20000}));
  EXPECT_EQ((*log)[1].method, u"HEAD");
  EXPECT_EQ((*log)[1].timeouts, (std::vector<int32_t>{5000, 5000, 5000, 10000}));
  EXPECT_EQ((*log)[2].method, u"GET");
  EXPECT_EQ((*log)[2].timeouts, (std::vector<int32_t>{5000, 5000, 5000, 10000}));
  for (const FixtureRequest& request : server_.Requests()) {
    EXPECT_FALSE(request.headers.contains("x-engine-key"));
  }
}

// Empty and an empty text both give Empty, but markup that strips down to nothing gives an empty
// text; Null raises a script error instead of counting as empty.
TEST_F(BrowseTest, TextMethodsThroughTheTable) {
  EXPECT_TRUE(Call(u"ContentText", {ScriptValue()}).is_empty());
  EXPECT_TRUE(Call(u"ContentText", {ScriptValue(u"")}).is_empty());
  const ScriptValue markup = Call(u"ContentText", {ScriptValue(u"<p></p>")});
  ASSERT_TRUE(markup.is_text());
  EXPECT_EQ(markup.text(), u"");
  EXPECT_EQ(Call(u"ContentText", {ScriptValue(u"a\nb")}).text(), u"a<br>b");
  // The call sits in a lambda so that the matcher runs it and can catch the error.
  EXPECT_THAT([&] { Call(u"ContentText", {ScriptValue::Null()}); },
              ThrowsScriptError(kInvalidUseOfNull));
  EXPECT_EQ(Call(u"KeywordTag", {ScriptValue(u"ab"), ScriptValue(u"")}).text(), u"ab");
  EXPECT_THAT(
      [&] {
        Call(u"KeywordTag", {ScriptValue(u"ab"), ScriptValue::Null()});
      },
      ThrowsScriptError(kInvalidUseOfNull));
  // Neither quotes nor a blank before "charset": the tag must be recognised in this form too.
  const std::u16string meta = u"<meta http-equiv=Content-Type content=text/html;charset=gbk>";
  EXPECT_EQ(Call(u"WebPageCharset", {ScriptValue(meta), ScriptValue(u"utf-8")}).text(), u"gbk");
  // Without a tag the result is Empty, not the "utf-8" passed in; SnapshotCharset differs, falling
  // back to its default.
  EXPECT_TRUE(Call(u"WebPageCharset", {ScriptValue(u"<p>"), ScriptValue(u"utf-8")}).is_empty());
}

}  // namespace
}  // namespace vantiquery
