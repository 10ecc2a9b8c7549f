// The admin gate, the admin frame, and the admin pages that need nothing but a session:
// the home and the page for an address that is not there. The login and the logout are
// in admin_login.cc.

#include "host/pages/admin_gate.h"

#include <chrono>
#include <optional>
#include <string>

#include "host/encoding/code_pages.h"
#include "host/pages/admin_pages.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "host/pages/stats_pages.h"
#include "host/server/client_address.h"
#include "host/server/time_format.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// The message goes in without the Markup wrapper that the literal tags carry; keep that split
// between text and markup when changing the form.
Html LoginForm(std::u16string_view message) {
  Html html;
  html << Markup(u"<section class=\"admin-login\">\n<h1>管理员登录</h1>\n");
  if (!message.empty()) html << Markup(u"<p class=\"error\">") << message << Markup(u"</p>\n");
  // The form carries no token field, because a visitor has no session yet to take one from. Its
  // POST therefore goes to AdminLoginPage, which makes its own checks; the gate would answer it
  // with 403.
  html << Markup(
      u"<form method=\"post\" action=\"/admin/login\">\n<label>密码 <input type=\"password\" "
      u"name=\"password\" autocomplete=\"current-password\" required autofocus></label>\n"
      u"<button type=\"submit\">登录</button>\n</form>\n</section>\n");
  return html;
}

// Both spellings count as the home, so a visitor who types either one meets the login form with
// 200 rather than 401.
bool IsAdminHome(const std::string& path) { return path == "/admin/" || path == "/admin"; }

HttpResponse HomeBody(Site& site, SiteAdmin&, const PageRequest&, const AdminSession& session) {
  const int code_page = site.config().site.code_page;
  Html html = AdminStart(u"管理", code_page);
  html << AdminNav(session) << Markup(u"<section class=\"admin-home\">\n<h1>管理</h1>\n")
       << SiteNoticeHtml(site, site.env().WallNow())
       << Markup(
              u"<ul>\n"
              u"<li><a href=\"/admin/engine-test\">引擎测试</a>：用引擎配置抓取实时结果页，"
              u"看标记切出的条目。</li>\n"
              u"<li><a href=\"/admin/keyword-test\">相关词来源测试</a>：试用相关词来源的标记。"
              u"</li>\n<li><a href=\"/admin/stats\">引擎统计</a>：每个引擎的请求、结果、错误、"
              u"耗时和暂停。</li>\n</ul>\n</section>\n")
       << PageEnd();
  return AdminHtml(200, html, code_page);
}

HttpResponse NotFoundBody(Site& site, SiteAdmin&, const PageRequest&, const AdminSession&) {
  return MessagePage(404, u"没有这个页面", u"管理区里没有这个地址。", site.config().site.code_page);
}

}  // namespace

HttpResponse ThroughAdminGate(Site& site, SiteAdmin& admin, const PageRequest& request,
                              AdminPageBody body) {
  const int code_page = site.config().site.code_page;
  const AdminSessions* sessions = admin.sessions();
  if (sessions == nullptr) return AdminClosed(code_page);
  std::optional<AdminSession> session;
  if (std::optional<std::string> cookie = request.Cookie(kAdminCookie)) {
    Result<std::optional<AdminSession>> found = sessions->Find(*cookie, WallClock::now());
    if (!found) {
      site.Log("admin session not checked for " + request.http.method + " " + request.http.path +
               ": " + found.error());
      return AdminMessage(503, u"无法核对登录", u"服务器读不到管理会话的记录，请稍后再试。",
                          code_page);
    }
    session = std::move(*found);
  }
  const bool post = request.http.method == "POST";
  if (!session) {
    if (IsAdminHome(request.http.path) || !post) {
      return AdminLoginForm(IsAdminHome(request.http.path) ? 200 : 401, u"", code_page);
    }
    return MessagePage(403, u"需要登录", u"请先登录管理员账号。", code_page);
  }
  if (post && !sessions->FormTokenMatches(*session, request.form.GetUtf8(u"token").value_or(""))) {
    return MessagePage(403, u"表单已失效", u"请回到管理页面重新提交。", code_page);
  }
  return body(site, admin, request, *session);
}

HttpResponse AdminLoginForm(int status, std::u16string_view message, int code_page) {
  Html html = AdminStart(u"登录", code_page);
  html << LoginForm(message) << PageEnd();
  return AdminHtml(status, html, code_page);
}

HttpResponse AdminClosed(int code_page) {
  return MessagePage(503, u"管理功能未开启",
                     u"还没有设置管理员密码。请在服务器上运行 vantiquery admin-password "
                     u"--site 网站目录，然后重新启动。",
                     code_page);
}

HttpResponse AdminMessage(int status, std::u16string_view heading, std::u16string_view message,
                          int code_page) {
  Html html = AdminStart(heading, code_page);
  html << Markup(u"<section class=\"admin-message\">\n<h1>") << heading << Markup(u"</h1>\n<p>")
       << message << Markup(u"</p>\n<p><a href=\"/admin/\">返回管理首页</a></p>\n</section>\n")
       << PageEnd();
  return AdminHtml(status, html, code_page);
}

// Login passes the new cookie with session_minutes * 60, so 30 minutes give Max-Age=1800. Logout
// passes an empty value with 0, which makes the browser drop the cookie; that works because name
// and Path are the same in both.
std::string SessionCookie(const Site& site, const PageRequest& request, const std::string& value,
                          int max_age_seconds) {
  const AdminConfig& admin = site.config().admin;
  // Under kAuto the request decides, and the trusted proxies are passed along to judge its
  // forwarding headers. A setting other than these two leaves Secure off.
  const bool secure = admin.secure_cookie == SecureCookie::kAlways ||
                      (admin.secure_cookie == SecureCookie::kAuto &&
                       ForwardedOverHttps(request.http, site.config().harvest.trusted_proxies));
  return std::string(kAdminCookie) + "=" + value + "; Path=/admin; HttpOnly; SameSite=Strict" +
         (secure ? "; Secure" : "") + "; Max-Age=" + std::to_string(max_age_seconds);
}

// The same code page encodes the text and is handed to HtmlResponse; if the two differed, browsers
// would misread the Chinese text.
HttpResponse AdminHtml(int status, const Html& html, int code_page) {
  HttpResponse response =
      HtmlResponse(status, EncodeForCodePage(html.text(), code_page), code_page);
  response.headers.emplace_back("X-Robots-Tag", "noindex");
  return response;
}

Html AdminStart(std::u16string_view title, int code_page) {
  PageFrame frame;
  frame.title = std::u16string(title) + u" - Vantiquery 管理";
  frame.head << Markup(u"<meta name=\"robots\" content=\"noindex\">\n");
  return PageStart(frame, code_page);
}

// Logout is a form rather than a link because the gate compares the token on POST requests.
Html AdminNav(const AdminSession& session) {
  Html html;
  html << Markup(
              u"<nav class=\"admin\"><a href=\"/admin/\">管理首页</a> <a "
              u"href=\"/admin/engine-test\">引擎测试</a> <a href=\"/admin/keyword-test\">"
              u"相关词来源测试</a> <a href=\"/admin/stats\">引擎统计</a> <form method=\"post\" "
              u"action=\"/admin/logout\" class=\"inline\"><input type=\"hidden\" name=\"token\" "
              u"value=\"")
       << Utf8ToUtf16(session.form_token)
       << Markup(u"\"><button type=\"submit\">退出</button></form></nav>\n");
  return html;
}

HttpResponse AdminHomePage(Site& site, SiteAdmin& admin, const PageRequest& request) {
  return ThroughAdminGate(site, admin, request, HomeBody);
}

HttpResponse AdminNotFoundPage(Site& site, SiteAdmin& admin, const PageRequest& request) {
  return ThroughAdminGate(site, admin, request, NotFoundBody);
}

}  // namespace vantiquery
