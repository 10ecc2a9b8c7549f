// The administrator's pages through the site's handler, over the demo engines.

#include "host/pages/admin_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "host/admin/admin_auth.h"
#include "host/library/library_calls.h"
#include "tests/host/admin_test_support.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Sends requests through the site's handler and checks the status, headers, page text, log lines
// and number of demo fetches that come of them. A test opens a site first, since the requests, the
// log and the demo counts all depend on it. The usual path is then to log in for a cookie, read
// the form token that belongs to that session, and post a form with both. The form builders return
// plain name and value pairs, so a test can spoil one field before FormBody encodes them.
class AdminPagesTest : public AdminSiteTest {
 protected:
  // The engine test form of engine `engine` of the site, filled as the page fills it,
  // with `token` unless it is empty.
  std::vector<std::pair<std::u16string, std::u16string>> EngineTestForm(size_t engine,
                                                                        const std::string& token,
                                                                        std::u16string keyword) {
    // The order here is the order of the profile arguments, shifted by two: SearchEngine (0) takes
    // profile[2], ItemStart (7) takes profile[9] and ContentFiltration (17) takes profile[19]. A
    // name added, dropped or moved without the same change in EngineProfileArguments puts values
    // under the wrong fields.
    static constexpr const char16_t* kNames[] = {
        u"SearchEngine", u"Url",           u"KeywordGBToUTF8",  u"Charset",  u"HeaderName",
        u"HeaderValue",  u"ErrorHtml",     u"ItemStart",        u"ItemEnd",  u"UrlStart",
        u"UrlEnd",       u"UrlFiltration", u"TitleStart",       u"TitleEnd", u"TitleFiltration",
        u"ContentStart", u"ContentEnd",    u"ContentFiltration"};
    std::vector<std::pair<std::u16string, std::u16string>> form;
    // An empty token leaves the field out altogether, so the "no token" case sends a form without
    // the field, not one with an empty value.
    if (!token.empty()) form.emplace_back(u"token", Utf8ToUtf16(token));
    form.emplace_back(u"Keyword", std::move(keyword));
    const std::vector<ScriptValue> profile = EngineProfileArguments(site_->config(), engine, u"");
    for (size_t i = 0; i < std::size(kNames); ++i) {
      // A null argument is sent as an empty field, as a browser sends an input left blank. The
      // index runs up to 19, so the profile must hold at least 20 values.
      form.emplace_back(kNames[i], profile[i + 2].is_null() ? u"" : profile[i + 2].ToText());
    }
    return form;
  }

  // The source test form for the demo's related-keyword source, with `token`.
  std::vector<std::pair<std::u16string, std::u16string>> SourceTestForm(const std::string& token) {
    // The address goes out with its [keyword] placeholder still in it, the same text the page's
    // own form shows. The two markers enclose each related keyword on the demo's page.
    return {{u"token", Utf8ToUtf16(token)},
            {u"Keyword", u"软件"},
            {u"Url", Utf8ToUtf16(DemoUrl("/related?q=[keyword]"))},
            {u"Charset", u"utf-8"},
            {u"KeywordStart", u"<a class=\"rel\">"},
            {u"KeywordEnd", u"</a>"}};
  }
};

// Without a password set, nothing of the admin pages is served.
TEST_F(AdminPagesTest, ClosedUntilAPasswordIsSet) {
  // OpenSite leaves the password unset, which is the state under test. The macro is needed because
  // a failed ASSERT inside a helper returns from the helper alone; without it the test would run
  // on with no site opened.
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  // With no password there is no session object, so code that asks for sessions() has to allow for
  // null.
  EXPECT_EQ(router_->admin().sessions(), nullptr);
  // Both methods and both spellings of the start address are tried, as is the login itself: each
  // must answer 503 and name the command that sets a password, not show a login form that could
  // never succeed.
  for (const auto& [method, target] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/admin/"},
                                                        {"GET", "/admin"},
                                                        {"GET", "/admin/stats"},
                                                        {"POST", "/admin/login"},
                                                        {"POST", "/admin/engine-test"}}) {
    SCOPED_TRACE(method + " " + target);
    const HttpResponse response = method == "POST" ? Post(target, "password=") : Get(target);
    EXPECT_EQ(response.status, 503);
    EXPECT_THAT(PageText(response), HasSubstr("vantiquery admin-password"));
  }
  // The session key is not written either while the pages are closed. The login test below finds
  // the file as soon as a site with a password is open.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "data/admin-session.key"));
}

// Follows one client from the login form through refused passwords to a session. The order
// matters: the refusals come first, so the login that succeeds also shows that they did not shut
// the client out.
TEST_F(AdminPagesTest, LogInWithTheRightPasswordOnly) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  struct stat key {};
  ASSERT_EQ(::stat((folder_ / "data/admin-session.key").c_str(), &key), 0);
  // The mask drops the file type bits: a regular file of mode 0100600 gives 0600, read and write
  // for the owner and nothing for others.
  EXPECT_EQ(key.st_mode & 0777, 0600u);

  const HttpResponse form = Get("/admin/");
  EXPECT_EQ(form.status, 200);
  EXPECT_EQ(HeaderOf(form, "Content-Type"), "text/html; charset=gbk");
  EXPECT_EQ(HeaderOf(form, "X-Robots-Tag"), "noindex");
  EXPECT_THAT(PageText(form), HasSubstr("<form method=\"post\" action=\"/admin/login\">"));
  EXPECT_THAT(PageText(form), HasSubstr("type=\"password\" name=\"password\""));
  // The same login form has two statuses: 200 at /admin/, where it is the page asked for, and 401
  // at an address that needs a session.
  EXPECT_EQ(Get("/admin/stats").status, 401);  // the login form in its place

  // A wrong word, an empty value, a missing field, a password wrong in the case of its last letter
  // and a very long one must all get the same answer. Failed logins from one client add up, and
  // AdminLoginTest expects a 429 at the fifth wrong password, so a body added here can turn the
  // later 401s, and the login after them, into refusals.
  for (const std::string& body : std::vector<std::string>{
           "password=wrong", "password=", "", "password=" + FormEncoded(u"correct horse batterY"),
           "password=" + std::string(2000, 'a')}) {
    SCOPED_TRACE(body.substr(0, 40));
    const HttpResponse refused = Post("/admin/login", body);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(HeaderOf(refused, "Set-Cookie"), "");
    EXPECT_THAT(PageText(refused), HasSubstr("密码不正确"));
  }
  EXPECT_THAT(Log(), Contains("admin login refused from 127.0.0.1"));
  // The password as a query string is no form.
  EXPECT_EQ(router_->Handle(Request("POST", "/admin/login?password=correct+horse+battery")).status,
            401);

  // The 303 makes the browser fetch /admin/ with GET, so reloading the page it lands on does not
  // send the password again.
  const HttpResponse login =
      Post("/admin/login", "password=" + FormEncoded(Utf8ToUtf16(kAdminPassword)));
  EXPECT_EQ(login.status, 303);
  EXPECT_EQ(HeaderOf(login, "Location"), "/admin/");
  // MatchesRegex must match the whole value, so an added attribute such as Secure would fail here.
  // The cookie has four parts split by dots: v1, a decimal number, 32 hex digits and 64 hex
  // digits.
  EXPECT_THAT(HeaderOf(login, "Set-Cookie"),
              MatchesRegex("vq_admin=v1\\.[0-9]+\\.[0-9a-f]{32}\\.[0-9a-f]{64}; Path=/admin; "
                           "HttpOnly; SameSite=Strict; Max-Age=3600"));
  // One of the refused bodies contains this word too, so the check covers what was typed in a
  // failed login as well.
  for (const std::string& line : Log()) EXPECT_THAT(line, Not(HasSubstr("horse")));

  // Keeps the part before the first semicolon, the name and value, which is all a browser sends
  // back; the attributes after it are for the browser alone.
  const std::string cookie =
      HeaderOf(login, "Set-Cookie").substr(0, HeaderOf(login, "Set-Cookie").find(';'));
  // Another cookie stands first in the header, so the session's own has to be found by name among
  // several.
  const HttpResponse home = Get("/admin/", {{"Cookie", "theme=dark; " + cookie}});
  EXPECT_EQ(home.status, 200);
  EXPECT_THAT(PageText(home), HasSubstr("href=\"/admin/engine-test\""));
  // The pattern has to cover the whole page, so it allows any text, line breaks included, on both
  // sides of the token field.
  EXPECT_THAT(PageText(home), MatchesRegex("(.|\n)*name=\"token\" value=\"[0-9a-f]{64}\"(.|\n)*"));

  // A cookie changed by one character is no session.
  std::string forged = cookie;
  // The new last digit always differs and is still a hex digit ('a' becomes '0', '0' becomes '1'),
  // so the cookie keeps its form and is refused for its value.
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(Get("/admin/stats", {{"Cookie", forged}}).status, 401);
  // The unchanged cookie still works, so trying the forged one did not end the real session.
  EXPECT_EQ(Get("/admin/stats", {{"Cookie", cookie}}).status, 200);
}

// The engine test runs a profile from the form on the live page, for a logged-in
// administrator whose form carries the session's token.
TEST_F(AdminPagesTest, TheEngineTestNeedsTheSessionAndItsFormToken) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  const std::string cookie = LogIn();
  const std::string token = FormToken(cookie);
  // Stops the test here if no token was read from the page; otherwise the posts below would fail
  // with 403 for a reason hard to see.
  ASSERT_EQ(token.size(), 64u);

  const HttpResponse form = Get("/admin/engine-test?engine=2", {{"Cookie", cookie}});
  EXPECT_EQ(form.status, 200);
  const std::string form_text = PageText(form);
  EXPECT_THAT(form_text, HasSubstr("name=\"SearchEngine\" value=\"万维搜索\""));
  // The marker is itself markup. Unescaped, its first double quote would end the value attribute
  // and the form would post back a shortened marker.
  EXPECT_THAT(form_text,
              HasSubstr("name=\"ItemStart\" value=\"&lt;li class=&quot;item&quot;&gt;\""));
  EXPECT_THAT(form_text, HasSubstr("name=\"token\" value=\"" + token + "\""));
  EXPECT_EQ(demo_->Total(), 0);  // the form alone fetches nothing

  const std::string body = FormBody(EngineTestForm(1, token, u"软件"));
  const HttpResponse run = Post("/admin/engine-test", body, {{"Cookie", cookie}});
  EXPECT_EQ(run.status, 200);
  EXPECT_EQ(HeaderOf(run, "Content-Type"), "text/html; charset=gbk");
  // Counting inside the items block alone keeps text from the tables and the form below it out of
  // the figure.
  const std::string items = Between(PageText(run), "<div class=\"items\">", "</div>\n<table");
  EXPECT_EQ(Occurrences(items, "关于“软件”的资料"), 10u) << items;
  EXPECT_THAT(items, HasSubstr(DemoUrl("/page/gbk/2?k=%E8%BD%AF%E4%BB%B6")));
  EXPECT_EQ(demo_->Count("/gbk/s"), 1);

  // The result comes before the form, with what each fetch gave.
  const std::string run_text = PageText(run);
  // Both strings must be on the page, as the HasSubstr checks around this one show for the items;
  // the comparison then settles their order.
  EXPECT_LT(run_text.find("<div class=\"items\">"), run_text.find("action=\"/admin/engine-test\""));
  EXPECT_THAT(run_text, HasSubstr("<td class=\"url\">" + DemoUrl("/gbk/s?wd=")));
  EXPECT_THAT(run_text, HasSubstr("</td><td>HTTP 200</td><td>"));

  // What each marker found on the page: ten items, each field cut in all of them.
  const std::string markers = Between(run_text, "<caption>标记</caption>", "</table>");
  EXPECT_THAT(markers, HasSubstr("条目开始、条目结束</th><td>10 个条目</td>"));
  EXPECT_THAT(markers, HasSubstr("网址开始、网址结束</th><td>在 10 / 10 个条目中切出</td>"));
  EXPECT_THAT(markers, HasSubstr("摘要开始、摘要结束</th><td>在 10 / 10 个条目中切出</td>"));
  // A title marker that is not on the page: the items are found, the titles are not.
  std::vector<std::pair<std::u16string, std::u16string>> no_titles =
      EngineTestForm(1, token, u"软件");
  for (auto& [name, value] : no_titles) {
    if (name == u"TitleStart") value = u"<h9>";
  }
  const std::string untitled =
      Between(PageText(Post("/admin/engine-test", FormBody(no_titles), {{"Cookie", cookie}})),
              "<caption>标记</caption>", "</table>");
  EXPECT_THAT(untitled, HasSubstr("条目开始、条目结束</th><td>10 个条目</td>"));
  EXPECT_THAT(untitled, HasSubstr("标题开始、标题结束</th><td>在 0 / 10 个条目中切出</td>"));

  // A block says so by its status; a pattern that does not compile is said above the form,
  // which keeps what was typed.
  const HttpResponse blocked =
      Post("/admin/engine-test", FormBody(EngineTestForm(4, token, u"软件")), {{"Cookie", cookie}});
  // This 403 is the engine's answer as listed in the table of fetches, not the status of the admin
  // page that reports it.
  EXPECT_THAT(PageText(blocked), HasSubstr("</td><td>HTTP 403</td><td>"));
  std::vector<std::pair<std::u16string, std::u16string>> broken = EngineTestForm(1, token, u"软件");
  for (auto& [name, value] : broken) {
    // ItemStart is read as a pattern, not as plain text: the parenthesis opens a group that is
    // never closed, so it cannot compile. The other fields stay valid, which ties the error to
    // this one.
    if (name == u"ItemStart") value = u"<div (unclosed";
  }
  const HttpResponse bad = Post("/admin/engine-test", FormBody(broken), {{"Cookie", cookie}});
  // A fault in the typed profile is a result to show, so the page itself still answers 200.
  EXPECT_EQ(bad.status, 200);
  const std::string bad_text = PageText(bad);
  EXPECT_THAT(bad_text, HasSubstr("<p class=\"error\" role=\"alert\">错误 "));
  EXPECT_THAT(bad_text, HasSubstr("name=\"ItemStart\" value=\"&lt;div (unclosed\""));
  EXPECT_THAT(bad_text, HasSubstr("name=\"SearchEngine\" value=\"国标搜索\""));

  // What the form brings back is shown as text in the form.
  const HttpResponse hostile = Post(
      "/admin/engine-test", FormBody(EngineTestForm(1, token, u"\"><script>alert(1)</script>")),
      {{"Cookie", cookie}});
  EXPECT_EQ(hostile.status, 200);
  EXPECT_THAT(
      PageText(hostile),
      HasSubstr("name=\"Keyword\" value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""));
  EXPECT_THAT(PageText(hostile), Not(HasSubstr("<script>alert")));

  // Without the session or the token, nothing runs.
  std::string other_token = FormToken(LogIn());
  ASSERT_NE(other_token, token);
  // Each row spoils one thing in a request that would otherwise run: the token is missing,
  // invented at the right length or taken from another session, or the cookie is missing or made
  // up.
  const struct {
    const char* label;
    std::string body;
    std::string cookie;
    int status;
  } refusals[] = {
      {"no token", FormBody(EngineTestForm(1, "", u"软件")), cookie, 403},
      {"a wrong token", FormBody(EngineTestForm(1, std::string(64, 'a'), u"软件")), cookie, 403},
      {"another session's token", FormBody(EngineTestForm(1, other_token, u"软件")), cookie, 403},
      {"no session", body, "", 403},
      {"a forged session", body,
       "vq_admin=v1.9999999999.00000000000000000000000000000000." + std::string(64, '0'), 403},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.label);
    std::vector<std::pair<std::string, std::string>> headers;
    // An empty cookie means no Cookie header at all, not a header with an empty value.
    if (!c.cookie.empty()) headers.emplace_back("Cookie", c.cookie);
    const HttpResponse refused = Post("/admin/engine-test", c.body, headers);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_THAT(PageText(refused), Not(HasSubstr("关于“软件”的资料")));
  }
  // Engine 1 was posted four times with a valid session and token: the plain run, the missing
  // title marker, the unclosed pattern and the script keyword. A pattern that does not compile
  // therefore still costs a fetch, while the five refusals add none.
  EXPECT_EQ(demo_->Count("/gbk/s"), 4);  // the runs above; none of the refused
}

// With an item selector in the form, the test cuts the items by the selectors, and shows
// what each field's selector gave in each item; one that is not XPath is said above the
// form.
TEST_F(AdminPagesTest, TheEngineTestTriesSelectors) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  const std::string cookie = LogIn();
  const std::string token = FormToken(cookie);
  std::vector<std::pair<std::u16string, std::u16string>> form = EngineTestForm(2, token, u"软件");
  // EngineTestForm has no selector fields, so they are added here. The item selector searches the
  // whole page; the other three are evaluated from each item, and the title one is a function that
  // yields text with its white space tidied, not an element.
  form.emplace_back(u"ItemXPath", u"//li[@class='item']");
  form.emplace_back(u"UrlXPath", u"span[@class='url']");
  form.emplace_back(u"TitleXPath", u"normalize-space(a)");
  form.emplace_back(u"ContentXPath", u"p");
  for (auto& [name, value] : form) {
    // This marker matches nothing, so the ten items found below can have come from the selectors
    // alone.
    if (name == u"ItemStart") value = u"<nothing-matches>";  // the markers are not used
  }
  const std::string run =
      PageText(Post("/admin/engine-test", FormBody(form), {{"Cookie", cookie}}));
  const std::string items = Between(run, "<div class=\"items\">", "</div>\n<table");
  EXPECT_EQ(Occurrences(items, "关于“软件”的资料"), 10u) << items;
  const std::string found = Between(run, "<table class=\"selectors\">", "</table>");
  EXPECT_THAT(found, HasSubstr("条目选择器选中 10 个条目"));
  // Rows are numbered from 1, and the first holds the address of the demo's first result, so the
  // items keep the order of the page.
  EXPECT_THAT(found, HasSubstr("<tr><th scope=\"row\">1</th><td class=\"url\">" +
                               DemoUrl("/page/common/1?k=%E8%BD%AF%E4%BB%B6")));
  // The summary as selected: its text before the cleaning, the keyword's markup gone.
  EXPECT_THAT(found, HasSubstr("给出的第 1 条结果"));
  EXPECT_THAT(run, HasSubstr("name=\"ItemXPath\" value=\"//li[@class=&#39;item&#39;]\""));

  // The form keeps its valid item selector and only the title's is spoiled: "a[" opens a condition
  // that never ends. The error must name the title expression, so that the administrator knows
  // which field to mend.
  for (auto& [name, value] : form) {
    if (name == u"TitleXPath") value = u"a[";
  }
  const std::string bad =
      PageText(Post("/admin/engine-test", FormBody(form), {{"Cookie", cookie}}));
  EXPECT_THAT(bad, HasSubstr("<p class=\"error\" role=\"alert\">错误 5："));
  EXPECT_THAT(bad, HasSubstr("the title expression"));
  EXPECT_THAT(bad, HasSubstr("name=\"TitleXPath\" value=\"a[\""));
}

// The form comes filled with the site's own related-keyword source; posting it fetches that source
// and lists the keywords cut from the answer.
TEST_F(AdminPagesTest, TheKeywordSourceTest) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  const std::string cookie = LogIn();
  const std::string token = FormToken(cookie);
  const HttpResponse form = Get("/admin/keyword-test", {{"Cookie", cookie}});
  EXPECT_THAT(PageText(form), HasSubstr("name=\"Url\" value=\"" + DemoUrl("/related?q=[keyword]")));

  const HttpResponse run =
      Post("/admin/keyword-test", FormBody(SourceTestForm(token)), {{"Cookie", cookie}});
  EXPECT_EQ(run.status, 200);
  const std::string words = Between(PageText(run), "<div class=\"words\">", "</div>");
  EXPECT_THAT(words, HasSubstr("软件 教程"));
  EXPECT_THAT(words, HasSubstr("软件 对比"));
  // The count covers the GET as well as the POST, so showing the form fetched nothing and the run
  // fetched once.
  EXPECT_EQ(demo_->Count("/related"), 1);
}

// The engine and source tests fetch public addresses only, and say so on the page,
// unless the site allows more (as the demo does for its engines on loopback).
TEST_F(AdminPagesTest, TheAdminTestsRefuseLoopbackUnlessAllowed) {
  // Makes the same two posts under either setting: the engine test's page comes back at index 0,
  // the keyword test's at index 1. The token is read anew for each cookie, because it belongs to
  // that session.
  const auto run_both = [this](const std::string& cookie) {
    const std::string token = FormToken(cookie);
    std::vector<std::string> pages;
    pages.push_back(PageText(Post("/admin/engine-test", FormBody(EngineTestForm(1, token, u"软件")),
                                  {{"Cookie", cookie}})));
    pages.push_back(PageText(
        Post("/admin/keyword-test", FormBody(SourceTestForm(token)), {{"Cookie", cookie}})));
    return pages;
  };

  ASSERT_NO_FATAL_FAILURE(
      OpenAdminSite([](SiteConfig& config) { config.admin.admin_private_destinations = false; }));
  for (const std::string& page : run_both(LogIn())) {
    const std::string refused = Between(page, "<p class=\"refused\">", "</p>");
    EXPECT_THAT(refused, HasSubstr("没有抓取：目标地址不是公网地址（http://" + demo_address_));
    EXPECT_THAT(refused, HasSubstr("127.0.0.1 is a loopback address）"));
    EXPECT_THAT(refused, HasSubstr("admin_private_destinations = true"));
    // A refused fetch must not look like a search that found nothing, so the paragraph for an
    // empty result has to be absent.
    EXPECT_THAT(page, Not(HasSubstr("<p class=\"empty\">")));
    EXPECT_THAT(page, Not(HasSubstr("关于“软件”的资料")));
  }
  // The refusal comes before any connection is made: the demo server saw no request at all.
  EXPECT_EQ(demo_->Total(), 0);
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("admin tool: refused destination http://" +
                                              demo_address_ + "/gbk/s"),
                                    HasSubstr("loopback"))));
  EXPECT_THAT(Log(), Contains(HasSubstr("admin tool: refused destination http://" + demo_address_ +
                                        "/related")));

  // The site is opened again with the other setting, and a new login follows instead of reusing
  // the earlier cookie.
  ASSERT_NO_FATAL_FAILURE(
      OpenAdminSite([](SiteConfig& config) { config.admin.admin_private_destinations = true; }));
  const std::vector<std::string> allowed = run_both(LogIn());
  EXPECT_THAT(allowed[0], HasSubstr("关于“软件”的资料"));
  EXPECT_THAT(allowed[1], HasSubstr("软件 教程"));
  for (const std::string& page : allowed) EXPECT_THAT(page, Not(HasSubstr("class=\"refused\"")));
  EXPECT_EQ(demo_->Count("/gbk/s"), 1);
  EXPECT_EQ(demo_->Count("/related"), 1);
}

// The statistics page shows each engine's figures and the suspended one with its reason.
TEST_F(AdminPagesTest, TheStatisticsPageListsTheSuspendedEngine) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  // The search has to run before the page is read, as it supplies the figures. One refusal with
  // status 403 is enough to suspend that engine.
  RunSearchHere(u"软件");
  const std::string cookie = LogIn();
  const HttpResponse stats = Get("/admin/stats", {{"Cookie", cookie}});
  EXPECT_EQ(stats.status, 200);
  const std::string text = PageText(stats);
  // Cutting from the engine's name cell to the end of its row keeps another engine's figures from
  // satisfying these checks.
  const std::string blocked = Between(text, "<td class=\"name\">受限搜索</td>", "</tr>");
  EXPECT_THAT(blocked, HasSubstr("<span class=\"suspended\">暂停至 "));
  EXPECT_THAT(blocked, HasSubstr("：被搜索引擎拒绝（status 403）</span>"));
  EXPECT_THAT(blocked, HasSubstr("被搜索引擎拒绝 1<br>"));
  const std::string gbk = Between(text, "<td class=\"name\">国标搜索</td>", "</tr>");
  EXPECT_THAT(gbk, HasSubstr("<span class=\"ok\">正常（失败 0%）</span></td><td>1</td><td>1</td>"
                             "<td>10</td>"));
  EXPECT_THAT(gbk, HasSubstr("<td>10 items</td>"));
  EXPECT_THAT(text, HasSubstr("<p class=\"site-faults\">本站故障：0 次</p>"));

  // A fault of the site's own shows on its line, never in an engine's row.
  site_->health().RecordSiteFault("writing Temp/1_x.xml: Disk full",
                                  std::chrono::system_clock::now());
  const std::string after = PageText(Get("/admin/stats", {{"Cookie", cookie}}));
  EXPECT_THAT(after, HasSubstr("<p class=\"site-faults\">本站故障：1 次；最近一次 "));
  EXPECT_THAT(after, HasSubstr("：writing Temp/1_x.xml: Disk full</p>"));
  // The row must equal the earlier one character for character. This holds only while the row
  // shows nothing that changes between two page loads.
  EXPECT_EQ(Between(after, "<td class=\"name\">国标搜索</td>", "</tr>"), gbk);
}

// Covers logout as a browser sees it: the answer clears the cookie, and the next request comes
// without one.
TEST_F(AdminPagesTest, LogOutClearsTheCookie) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  const std::string cookie = LogIn();
  const std::string token = FormToken(cookie);
  // The cookie alone does not log out. The session also outlives this refusal, since the next
  // post, with the token, is accepted.
  EXPECT_EQ(Post("/admin/logout", "", {{"Cookie", cookie}}).status, 403);  // no token

  const HttpResponse logout = Post("/admin/logout", "token=" + token, {{"Cookie", cookie}});
  EXPECT_EQ(logout.status, 303);
  EXPECT_EQ(HeaderOf(logout, "Location"), "/admin/");
  // Max-Age=0 makes the browser drop the cookie at once. Name and Path have to match those set at
  // login, or the browser would keep the old cookie beside this one.
  EXPECT_EQ(HeaderOf(logout, "Set-Cookie"),
            "vq_admin=; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=0");
  // The browser sends no cookie any more: the login form.
  const HttpResponse after = Get("/admin/");
  EXPECT_THAT(PageText(after), HasSubstr("action=\"/admin/login\""));
  // An empty cookie value counts as no session, not as an error: the start page answers 200 and
  // carries no form token.
  EXPECT_EQ(Get("/admin/", {{"Cookie", "vq_admin="}}).status, 200);
  EXPECT_THAT(PageText(Get("/admin/", {{"Cookie", "vq_admin="}})),
              Not(HasSubstr("name=\"token\"")));
}

// Only a session learns that an address does not exist. Without one, an unknown address answers as
// a known one does: 401 to a GET, like /admin/stats, and 403 to a POST, like /admin/engine-test.
TEST_F(AdminPagesTest, UnknownAdminAddresses) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  const std::string cookie = LogIn();
  EXPECT_EQ(Get("/admin/nothing", {{"Cookie", cookie}}).status, 404);
  EXPECT_EQ(Get("/admin/nothing").status, 401);
  EXPECT_EQ(Post("/admin/nothing", "").status, 403);
}

}  // namespace
}  // namespace vantiquery
