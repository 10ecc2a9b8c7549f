/*
 * Answers requests under /admin: login and logout, the home, two test tools and the engine
 * statistics. AdminPage is the entry; it looks up the session from the cookie, handles a login,
 * turns away visitors without a session, checks the form token of a POST, and then picks the page
 * by path. The two tools describe themselves as a ToolPage and share RenderTool, which shows the
 * form and, on POST, runs a library component that writes its results into the same page. Field
 * tables fix the order in which form values are read, shown and passed on as arguments, so table
 * order and argument order must change together.
 */
#include "host/pages/admin_pages.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <span>

#include "host/admin_auth.h"
#include "src/frame/script_value.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

using WallClock = std::chrono::system_clock;

// The profile fields of the engine test form, in the order EngineTest takes them after
// ID and Keyword, with the labels the form shows.
struct ProfileField {
  // Serves both as the input's name in the form and as the key by which FormValues reads it back.
  std::u16string_view name;
  // FormFields inserts this as it stands, so a label must not contain characters that HTML treats
  // as markup.
  std::u16string_view label;
};
// Position matters: entry i fills argument i + 2 of EngineTest and is prefilled from element i + 2
// of the engine's profile. Inserting or moving a row shifts every later value into another
// parameter.
constexpr ProfileField kProfileFields[] = {
    {u"SearchEngine", u"引擎名称"},
    {u"Url", u"搜索地址（[keyword] 处放关键词）"},
    {u"KeywordGBToUTF8", u"关键词按 UTF-8 编码（1 是，0 否）"},
    {u"Charset", u"网页字符集"},
    {u"HeaderName", u"附加请求头名称（空：不发送）"},
    {u"HeaderValue", u"附加请求头的值"},
    {u"ErrorHtml", u"出错页特征文字（空：不检查）"},
    {u"ItemStart", u"条目开始（正则）"},
    {u"ItemEnd", u"条目结束（正则）"},
    {u"UrlStart", u"网址开始"},
    {u"UrlEnd", u"网址结束"},
    {u"UrlFiltration", u"网址过滤词"},
    {u"TitleStart", u"标题开始"},
    {u"TitleEnd", u"标题结束"},
    {u"TitleFiltration", u"标题过滤词"},
    {u"ContentStart", u"摘要开始"},
    {u"ContentEnd", u"摘要结束"},
    {u"ContentFiltration", u"摘要过滤词"},
};

// KeywordTestPage lists its defaults and its call arguments by position in this same order,
// values[0] being Url and values[3] KeywordEnd.
constexpr ProfileField kSourceFields[] = {
    {u"Url", u"来源地址（[keyword] 处放关键词）"},
    {u"Charset", u"网页字符集"},
    {u"KeywordStart", u"关键词之前的文字（正则）"},
    {u"KeywordEnd", u"关键词之后的文字（正则）"},
};

std::u16string Text(const std::string& utf8) { return Utf8ToUtf16(utf8); }

// A posted value wins over one in the query string, and a name found in neither reads as empty
// text.
std::u16string Field(const PageRequest& request, std::u16string_view name) {
  return request.form.Get(name).value_or(request.query.Get(name).value_or(u""));
}

// Encodes the page and declares it with one and the same code page. RenderTool's run path does not
// pass through here and adds the robots header itself.
HttpResponse AdminHtml(int status, const std::u16string& html, int code_page) {
  HttpResponse response = HtmlResponse(status, EncodeForCodePage(html, code_page), code_page);
  response.headers.emplace_back("X-Robots-Tag", "noindex");
  return response;
}

std::u16string AdminHead(std::u16string_view title, int code_page) {
  return PageHead(std::u16string(title) + u" - Vantiquery 管理", code_page, u"",
                  u"<meta name=\"robots\" content=\"noindex\">\n");
}

// Logout has to be a POST with the session's token, since AdminPage answers a GET of that address
// with 404.
std::u16string AdminNav(const AdminSession& session) {
  return u"<nav class=\"admin\"><a href=\"/admin/\">管理首页</a> <a href=\"/admin/engine-test\">"
         u"引擎测试</a> <a href=\"/admin/keyword-test\">相关词来源测试</a> "
         u"<a href=\"/admin/stats\">引擎统计</a> <form method=\"post\" action=\"/admin/logout\" "
         u"class=\"inline\"><input type=\"hidden\" name=\"token\" value=\"" +
         Text(session.form_token) + u"\"><button type=\"submit\">退出</button></form></nav>\n";
}

// Has no token field: AdminPage handles the login before it asks for a session or compares tokens.
std::u16string LoginForm(std::u16string_view message) {
  std::u16string html = u"<section class=\"admin-login\">\n<h1>管理员登录</h1>\n";
  if (!message.empty()) html += u"<p class=\"error\">" + EscapeHtml(message) + u"</p>\n";
  html +=
      u"<form method=\"post\" action=\"/admin/login\">\n<label>密码 <input type=\"password\" "
      u"name=\"password\" autocomplete=\"current-password\" required autofocus></label>\n"
      u"<button type=\"submit\">登录</button>\n</form>\n</section>\n";
  return html;
}

// With an empty value and 0 seconds this makes the browser discard the cookie. Name and Path must
// stay the same for login and logout, or the browser would treat them as two cookies.
std::string SessionCookie(const std::string& value, int max_age_seconds) {
  return std::string(kAdminCookie) + "=" + value +
         "; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(max_age_seconds);
}

// Reads values[i] for each field without a bounds check, so values must be at least as long as
// fields. The values are escaped because they may come from the request; names and labels come
// from the constant tables.
std::u16string FormFields(std::span<const ProfileField> fields,
                          const std::vector<std::u16string>& values) {
  std::u16string html;
  for (size_t i = 0; i < fields.size(); ++i) {
    html += u"<label>" + std::u16string(fields[i].label) + u" <input name=\"" +
            std::u16string(fields[i].name) + u"\" value=\"" + EscapeHtml(values[i]) +
            u"\"></label>\n";
  }
  return html;
}

// Shows the server's local time. localtime_r fills the caller's own struct, where localtime would
// share one between threads. The text is 14 digits and 5 separators, 19 characters, so it fits the
// 32-byte buffer with its terminator.
std::u16string FormatTime(WallClock::time_point when) {
  const std::time_t seconds = WallClock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return Utf8ToUtf16(text);
}

// What distinguishes the two test pages: each is a form of fields under a keyword, and on
// POST the library's test method run on what the form holds, its output under the form.
struct ToolPage {
  // The views here and below own nothing; they point at string literals, as the span does at a
  // constant table, so a ToolPage can be passed around freely. Text built at run time needs an
  // owning string, as chooser has.
  std::u16string_view title;
  std::u16string_view action;
  std::u16string chooser;  // HTML between the heading and the form
  std::span<const ProfileField> fields;
  std::u16string_view results_heading;
  std::u16string_view results_class;  // "items", "words"
  // Shown when the run adds no text at all to the response.
  std::u16string_view nothing_found;
  // Runs the test on `page` with the keyword and the form's values.
  std::function<void(Page& page, const std::u16string& keyword,
                     const std::vector<std::u16string>& values)>
      run;
};

// Builds the form once for both cases. Without a run it is the whole page; with a run it goes
// first into a library page's response, so that the component's output lands beneath it.
HttpResponse RenderTool(Site& site, const AdminSession& session, const ToolPage& tool,
                        const std::u16string& keyword, const std::vector<std::u16string>& values,
                        bool run) {
  const int code_page = site.config().site.code_page;
  std::u16string html = AdminHead(tool.title, code_page) + AdminNav(session);
  html += u"<section class=\"admin-tool\">\n<h1>" + std::u16string(tool.title) + u"</h1>\n" +
          tool.chooser + u"<form method=\"post\" action=\"" + std::u16string(tool.action) +
          u"\" accept-charset=\"" + Text(CharsetLabel(code_page)) +
          u"\">\n<input type=\"hidden\" name=\"token\" value=\"" + Text(session.form_token) +
          u"\">\n<label>关键词 <input name=\"Keyword\" value=\"" + EscapeHtml(keyword) +
          u"\" required></label>\n";
  html += FormFields(tool.fields, values);
  html += u"<button type=\"submit\">测试</button>\n</form>\n</section>\n";
  // A plain visit ends here, before a library page is created or a component runs.
  if (!run) return AdminHtml(200, html + PageTail(), code_page);

  std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
  PageResponse& response = page->response();
  response.Write(html);
  response.Write(u"<section class=\"admin-results\">\n<h2>" + std::u16string(tool.results_heading) +
                 u"</h2>\n<div class=\"" + std::u16string(tool.results_class) + u"\">");
  // The test reports no count, so the response's length tells whether it wrote something. If it is
  // 5000 before and after the run, the empty message appears; a single added character suppresses
  // it. The opening div must therefore be written before this measurement.
  const size_t before = response.text().size();
  tool.run(*page, keyword, values);
  if (response.text().size() == before) {
    response.Write(u"<p class=\"empty\">" + std::u16string(tool.nothing_found) + u"</p>");
  }
  response.Write(u"</div>\n</section>\n" + PageTail());
  HttpResponse answer = HtmlResponse(200, response);
  answer.headers.emplace_back("X-Robots-Tag", "noindex");
  return answer;
}

// The form's values: what was posted, or the defaults on the first visit.
std::vector<std::u16string> FormValues(const PageRequest& request,
                                       std::span<const ProfileField> fields,
                                       std::vector<std::u16string> defaults) {
  // After a POST the defaults are dropped entirely, so a field the user cleared stays clear
  // instead of returning to the configured value.
  if (request.http.method != "POST") return defaults;
  std::vector<std::u16string> values;
  for (const ProfileField& field : fields) values.push_back(Field(request, field.name));
  return values;
}

// The sample word is offered on a visit that names no keyword. A POST with an empty keyword keeps
// it empty, so the test runs on what was sent.
std::u16string FormKeyword(const PageRequest& request) {
  std::u16string keyword = Field(request, u"Keyword");
  return keyword.empty() && request.http.method != "POST" ? std::u16string(u"软件") : keyword;
}

HttpResponse EngineTestPage(Site& site, const PageRequest& request, const AdminSession& session) {
  // A configured engine fills the form; any field can then be changed before the run.
  std::vector<std::u16string> defaults(std::size(kProfileFields));
  // Without an engine in the query the first one is shown. The range is checked on the double
  // before the cast, since casting a negative or huge value to size_t would be undefined. With 5
  // engines, 0 and 5.5 are rejected and leave the fields blank, while 2.7 passes and is cut to
  // engine 2.
  const std::optional<double> chosen = ParseNumber(request.query.Get(u"engine").value_or(u"1"));
  if (chosen && *chosen >= 1 && *chosen <= static_cast<double>(site.engine_count())) {
    const std::vector<ScriptValue> profile = site.EngineProfile(static_cast<size_t>(*chosen), u"");
    for (size_t i = 0; i < defaults.size(); ++i) {
      // The offset skips ID and Keyword, which lead the profile but are not in the table. With 18
      // fields the last read is element 19, so the profile needs at least 20. A null is shown as
      // an empty field.
      defaults[i] = profile[i + 2].is_null() ? u"" : profile[i + 2].ToText();
    }
  }
  // The initialisers are matched to ToolPage's members by position, so a new member there must be
  // added at the same place here and in KeywordTestPage.
  ToolPage tool{
      u"引擎测试",
      u"/admin/engine-test",
      u"<p>选择引擎：",
      kProfileFields,
      u"抓取结果",
      u"items",
      u"没有得到条目：抓取失败、页面被当作出错页，或标记没有切出完整的条目。",
      [](Page& page, const std::u16string& keyword, const std::vector<std::u16string>& values) {
        // ID and keyword take the first two places; the 18 field values follow, 20 arguments in
        // all.
        std::vector<ScriptValue> args = {ScriptValue(0), ScriptValue(keyword)};
        for (size_t i = 0; i < values.size(); ++i) {
          // An empty header name or error text means none, as in the configuration.
          const bool empty_means_none =
              kProfileFields[i].name == u"HeaderName" || kProfileFields[i].name == u"ErrorHtml";
          // Turns the empty field back into the null it was prefilled from. Other fields are
          // passed as empty text, so a new field that can be null in the profile needs its name
          // added to the test above.
          args.push_back(empty_means_none && values[i].empty() ? ScriptValue::Null()
                                                               : ScriptValue(values[i]));
        }
        std::shared_ptr<Component> test = Site::CreateComponent(page, u"Vantiquery.EngineTest");
        Site::Call(*test, u"EngineTest", std::move(args));
        // Called inside the run, so that anything the component still writes as it ends falls
        // within the results block and counts as output.
        test->OnEndPage();
      }};
  // Engines are numbered from 1 in links and in EngineProfile, but the configuration's vector
  // starts at 0. Disabled engines are listed too, so they can be tried out here.
  for (size_t engine = 1; engine <= site.engine_count(); ++engine) {
    tool.chooser += u"<a href=\"/admin/engine-test?engine=" +
                    DecimalText(static_cast<long long>(engine)) + u"\">" +
                    EscapeHtml(Text(site.config().engines[engine - 1].name)) + u"</a> ";
  }
  // Closes the paragraph that the chooser's initial text opened.
  tool.chooser += u"</p>\n";
  return RenderTool(site, session, tool, FormKeyword(request),
                    FormValues(request, kProfileFields, std::move(defaults)),
                    request.http.method == "POST");
}

HttpResponse KeywordTestPage(Site& site, const PageRequest& request, const AdminSession& session) {
  const RelatedSourceConfig& source = site.config().related;
  // The chooser is empty because there is a single source to prefill from.
  const ToolPage tool{
      u"相关词来源测试",
      u"/admin/keyword-test",
      u"",
      kSourceFields,
      u"切出的相关词",
      u"words",
      u"没有切出相关词：抓取失败，或标记没有匹配。",
      [](Page& page, const std::u16string& keyword, const std::vector<std::u16string>& values) {
        std::shared_ptr<Component> test = Site::CreateComponent(page, u"Vantiquery.KeywordTest");
        Site::Call(*test, u"KeywordTest",
                   {ScriptValue(keyword), ScriptValue(values[0]), ScriptValue(values[1]),
                    ScriptValue(values[2]), ScriptValue(values[3])});
        test->OnEndPage();
      }};
  return RenderTool(site, session, tool, FormKeyword(request),
                    FormValues(request, kSourceFields,
                               {Text(source.url), Text(source.charset), Text(source.keyword_start),
                                Text(source.keyword_end)}),
                    request.http.method == "POST");
}

// Takes one time for the whole table, so the figures of all rows refer to the same moment.
HttpResponse StatsPage(Site& site, const AdminSession& session) {
  const int code_page = site.config().site.code_page;
  const WallClock::time_point now = WallClock::now();
  std::u16string html = AdminHead(u"引擎统计", code_page) + AdminNav(session);
  html +=
      u"<section class=\"admin-stats\">\n<h1>引擎统计</h1>\n<table>\n<thead><tr><th>#</th>"
      u"<th>引擎</th><th>状态</th><th>请求</th><th>有结果</th><th>条目</th><th>出错</th>"
      u"<th>p50</th><th>p95</th><th>最近</th></tr></thead>\n<tbody>\n";
  const std::vector<EngineFigures> figures = site.health().Figures(now);
  // The row index also picks the engine's configuration, so Figures must return its entries in
  // configuration order and no more of them than there are engines.
  for (size_t i = 0; i < figures.size(); ++i) {
    const EngineFigures& engine = figures[i];
    std::u16string state;
    // Disabled is tested first: an engine that is both disabled and suspended shows as disabled.
    if (!site.config().engines[i].enabled) {
      state = u"<span class=\"off\">已停用</span>";
    } else if (engine.suspended_until) {
      state = u"<span class=\"suspended\">暂停至 " + FormatTime(*engine.suspended_until) + u"：" +
              EscapeHtml(Text(engine.suspension_reason)) + u"</span>";
    } else {
      state = u"<span class=\"ok\">正常</span>";
    }
    std::u16string errors;
    for (size_t kind = 0; kind < kHarvestOutcomes; ++kind) {
      const auto outcome = static_cast<HarvestOutcome>(kind);
      // Answers with and without items are not errors, and kinds that did not occur are left out,
      // so an engine without failures has an empty cell. A new outcome that is not an error must
      // be added here, or it will be listed as one.
      if (outcome == HarvestOutcome::kItems || outcome == HarvestOutcome::kNoItems ||
          engine.outcomes[kind] == 0) {
        continue;
      }
      errors += Text(OutcomeName(outcome)) + u" " +
                DecimalText(static_cast<long long>(engine.outcomes[kind])) + u"<br>";
    }
    html += u"<tr><td>" + DecimalText(static_cast<long long>(i + 1)) + u"</td><td>" +
            EscapeHtml(Text(engine.name)) + u"</td><td>" + state + u"</td><td>" +
            DecimalText(static_cast<long long>(engine.requests)) + u"</td><td>" +
            DecimalText(static_cast<long long>(engine.with_items)) + u"</td><td>" +
            DecimalText(static_cast<long long>(engine.items)) + u"</td><td>" + errors +
            u"</td><td>" + DecimalText(engine.p50_ms) + u" ms</td><td>" +
            DecimalText(engine.p95_ms) + u" ms</td><td>" + EscapeHtml(Text(engine.last_detail)) +
            u"</td></tr>\n";
  }
  html += u"</tbody>\n</table>\n</section>\n" + PageTail();
  return AdminHtml(200, html, code_page);
}

}  // namespace

// The slash in the prefix matters: /admin/stats matches, but /administrator does not.
bool IsAdminPath(std::string_view path) { return path == "/admin" || path.starts_with("/admin/"); }

// Names the POSTs that do slow work: a password check or a test run. A GET of the same addresses
// just draws a form, so it is not included. A new page that fetches or hashes on POST belongs in
// this list.
bool AdminPageMayWait(std::string_view path, std::string_view method) {
  return method == "POST" &&
         (path == "/admin/login" || path == "/admin/engine-test" || path == "/admin/keyword-test");
}

// The order of the steps is the access rule: pages placed after the session and token checks can
// rely on both, and a page moved above them would lose that.
HttpResponse AdminPage(Site& site, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  const std::string& path = request.http.path;
  const AdminSessions* sessions = site.sessions();
  // This comes first because the code below uses sessions without checking it again.
  if (sessions == nullptr) {
    return MessagePage(503, u"管理功能未开启",
                       u"还没有设置管理员密码。请在服务器上运行 vantiquery admin-password "
                       u"--site 网站目录，然后重新启动。",
                       code_page);
  }
  const WallClock::time_point now = WallClock::now();
  std::optional<AdminSession> session;
  if (std::optional<std::string> cookie = request.Cookie(kAdminCookie)) {
    session = sessions->Find(*cookie, now);
  }

  // Has to precede the session check, since whoever logs in usually has no session and would get
  // 403.
  if (path == "/admin/login" && request.http.method == "POST") {
    const std::string password = request.form.GetUtf8(u"password").value_or("");
    // The conditions stop at the first that holds, so an empty password or one over 1024 bytes of
    // UTF-8 is refused before hashing; one of exactly 1024 is still checked.
    if (password.empty() || password.size() > 1024 ||
        !VerifyAdminPassword(site.config().admin.password_hash, password)) {
      site.Log("admin login refused from " + request.http.remote_address);
      return AdminHtml(401, AdminHead(u"登录", code_page) + LoginForm(u"密码不正确。") + PageTail(),
                       code_page);
    }
    const AdminSession started = sessions->Start(now);
    HttpResponse answer = SeeOther("/admin/");
    answer.headers.emplace_back(
        "Set-Cookie", SessionCookie(started.cookie, site.config().admin.session_minutes * 60));
    return answer;
  }
  if (!session) {
    // The home shows the login form with 200 whatever the method, other addresses show it with 401
    // on GET. Other methods, HEAD among them, fall through to the 403.
    if (path == "/admin/" || path == "/admin" || request.http.method == "GET") {
      return AdminHtml(path == "/admin/" || path == "/admin" ? 200 : 401,
                       AdminHead(u"登录", code_page) + LoginForm(u"") + PageTail(), code_page);
    }
    return MessagePage(403, u"需要登录", u"请先登录管理员账号。", code_page);
  }
  // Covers logout and both test runs at once. From here on the session is known to be present, so
  // the pages below dereference it freely.
  if (request.http.method == "POST" &&
      !sessions->FormTokenMatches(*session, request.form.GetUtf8(u"token").value_or(""))) {
    return MessagePage(403, u"表单已失效", u"请回到管理页面重新提交。", code_page);
  }
  if (path == "/admin/logout" && request.http.method == "POST") {
    HttpResponse answer = SeeOther("/admin/");
    answer.headers.emplace_back("Set-Cookie", SessionCookie("", 0));
    return answer;
  }
  if (path == "/admin/engine-test") return EngineTestPage(site, request, *session);
  if (path == "/admin/keyword-test") return KeywordTestPage(site, request, *session);
  if (path == "/admin/stats") return StatsPage(site, *session);
  if (path == "/admin/" || path == "/admin") {
    std::u16string html = AdminHead(u"管理", code_page) + AdminNav(*session);
    html +=
        u"<section class=\"admin-home\">\n<h1>管理</h1>\n<ul>\n"
        u"<li><a "
        u"href=\"/admin/engine-test\">引擎测试</a>：用引擎配置抓取实时结果页，看标记切出的条目。</"
        u"li>\n"
        u"<li><a href=\"/admin/keyword-test\">相关词来源测试</a>：试用相关词来源的标记。</li>\n"
        u"<li><a "
        u"href=\"/admin/stats\">引擎统计</a>：每个引擎的请求、结果、错误、耗时和暂停。</li>\n"
        u"</ul>\n</section>\n";
    return AdminHtml(200, html + PageTail(), code_page);
  }
  // Also reached by a GET of /admin/login or /admin/logout with a session, as those addresses are
  // handled for POST alone.
  return MessagePage(404, u"没有这个页面", u"管理区里没有这个地址。", code_page);
}

}  // namespace vantiquery
