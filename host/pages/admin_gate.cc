// The admin gate, and the admin pages that are about getting in: the home, the login, the
// logout and the page for an address that is not there.

#include "host/pages/admin_gate.h"

#include <chrono>
#include <optional>
#include <string>

#include "host/encoding/code_pages.h"
#include "host/pages/admin_pages.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "host/server/time_format.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

Html LoginForm(std::u16string_view message) {
  Html html;
  html << Markup(u"<section class=\"admin-login\">\n<h1>管理员登录</h1>\n");
  if (!message.empty()) html << Markup(u"<p class=\"error\">") << message << Markup(u"</p>\n");
  html << Markup(
      u"<form method=\"post\" action=\"/admin/login\">\n<label>密码 <input type=\"password\" "
      u"name=\"password\" autocomplete=\"current-password\" required autofocus></label>\n"
      u"<button type=\"submit\">登录</button>\n</form>\n</section>\n");
  return html;
}

HttpResponse LoginPage(int status, std::u16string_view message, int code_page) {
  Html html = AdminStart(u"登录", code_page);
  html << LoginForm(message) << PageEnd();
  return AdminHtml(status, html, code_page);
}

std::string SessionCookie(const std::string& value, int max_age_seconds) {
  return std::string(kAdminCookie) + "=" + value +
         "; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(max_age_seconds);
}

HttpResponse AdminClosed(int code_page) {
  return MessagePage(503, u"管理功能未开启",
                     u"还没有设置管理员密码。请在服务器上运行 vantiquery admin-password "
                     u"--site 网站目录，然后重新启动。",
                     code_page);
}

bool IsAdminHome(const std::string& path) { return path == "/admin/" || path == "/admin"; }

HttpResponse HomeBody(Site& site, const PageRequest&, const AdminSession& session) {
  const int code_page = site.config().site.code_page;
  Html html = AdminStart(u"管理", code_page);
  html << AdminNav(session)
       << Markup(
              u"<section class=\"admin-home\">\n<h1>管理</h1>\n<ul>\n"
              u"<li><a href=\"/admin/engine-test\">引擎测试</a>：用引擎配置抓取实时结果页，"
              u"看标记切出的条目。</li>\n"
              u"<li><a href=\"/admin/keyword-test\">相关词来源测试</a>：试用相关词来源的标记。"
              u"</li>\n<li><a href=\"/admin/stats\">引擎统计</a>：每个引擎的请求、结果、错误、"
              u"耗时和暂停。</li>\n</ul>\n</section>\n")
       << PageEnd();
  return AdminHtml(200, html, code_page);
}

HttpResponse LogoutBody(Site&, const PageRequest&, const AdminSession&) {
  HttpResponse answer = SeeOther("/admin/");
  answer.headers.emplace_back("Set-Cookie", SessionCookie("", 0));
  return answer;
}

HttpResponse NotFoundBody(Site& site, const PageRequest&, const AdminSession&) {
  return MessagePage(404, u"没有这个页面", u"管理区里没有这个地址。", site.config().site.code_page);
}

}  // namespace

HttpResponse ThroughAdminGate(Site& site, const PageRequest& request, AdminPageBody body) {
  const int code_page = site.config().site.code_page;
  const AdminSessions* sessions = site.sessions();
  if (sessions == nullptr) return AdminClosed(code_page);
  std::optional<AdminSession> session;
  if (std::optional<std::string> cookie = request.Cookie(kAdminCookie)) {
    session = sessions->Find(*cookie, WallClock::now());
  }
  const bool post = request.http.method == "POST";
  if (!session) {
    if (IsAdminHome(request.http.path) || !post) {
      return LoginPage(IsAdminHome(request.http.path) ? 200 : 401, u"", code_page);
    }
    return MessagePage(403, u"需要登录", u"请先登录管理员账号。", code_page);
  }
  if (post && !sessions->FormTokenMatches(*session, request.form.GetUtf8(u"token").value_or(""))) {
    return MessagePage(403, u"表单已失效", u"请回到管理页面重新提交。", code_page);
  }
  return body(site, request, *session);
}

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

HttpResponse AdminHomePage(Site& site, const PageRequest& request) {
  return ThroughAdminGate(site, request, HomeBody);
}

HttpResponse AdminLoginPage(Site& site, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  const AdminSessions* sessions = site.sessions();
  if (sessions == nullptr) return AdminClosed(code_page);
  const std::string password = request.form.GetUtf8(u"password").value_or("");
  if (password.empty() || password.size() > 1024 ||
      !VerifyAdminPassword(site.config().admin.password_hash, password)) {
    site.Log("admin login refused from " + request.http.remote_address);
    return LoginPage(401, u"密码不正确。", code_page);
  }
  const AdminSession started = sessions->Start(WallClock::now());
  HttpResponse answer = SeeOther("/admin/");
  answer.headers.emplace_back(
      "Set-Cookie", SessionCookie(started.cookie, site.config().admin.session_minutes * 60));
  return answer;
}

HttpResponse AdminLogoutPage(Site& site, const PageRequest& request) {
  return ThroughAdminGate(site, request, LogoutBody);
}

HttpResponse AdminNotFoundPage(Site& site, const PageRequest& request) {
  return ThroughAdminGate(site, request, NotFoundBody);
}

}  // namespace vantiquery
