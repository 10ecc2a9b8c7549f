// The admin login and logout.
//
// A login is judged in this order, so that nothing a client sends makes the site check
// more passwords than the rules allow:
//   1. a client held back after failed logins (login_backoff.h), or the whole site held
//      back, is answered 429 with Retry-After at once: no password is checked, so the
//      right one does not end the hold either;
//   2. an empty or overlong password is refused (401) without a check: it can match no
//      hash, so it is no guess and is not counted;
//   3. the check takes one of the site's few check places (password_checker.h) or is
//      answered 503 with Retry-After at once, never queued behind the checks of others;
//   4. a wrong password is counted; the failure that starts a hold is answered 429 and
//      the hold is written to the site's log (client, count, length; never the password).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/pages/admin_gate.h"
#include "host/pages/admin_pages.h"
#include "host/pages/http_answers.h"
#include "host/server/client_address.h"
#include "host/server/time_format.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// The longest password a login checks: a hash of a longer one is refused outright, so
// that a request cannot make the check hash megabytes.
constexpr size_t kMaxPasswordBytes = 1024;
// When a login refused for want of a check place should try again: the checks in
// progress end within a fraction of a second.
constexpr int kBusyRetrySeconds = 1;

HttpResponse HeldBack(const LoginHold& hold, int code_page) {
  const std::u16string seconds = DecimalText(static_cast<long long>(hold.left.count()));
  HttpResponse answer = AdminMessage(
      429, u"登录失败次数过多",
      hold.whole_site
          ? u"近来本站的管理登录失败次数过多，登录暂停。请在 " + seconds + u" 秒后再试。"
          : u"这台电脑的密码错误次数过多，登录暂停。请在 " + seconds + u" 秒后再试。",
      code_page);
  answer.headers.emplace_back("Retry-After", std::to_string(hold.left.count()));
  return answer;
}

HttpResponse Busy(int code_page) {
  HttpResponse answer =
      AdminMessage(503, u"登录繁忙", u"服务器正在核对其他登录的密码，请稍后再试。", code_page);
  answer.headers.emplace_back("Retry-After", std::to_string(kBusyRetrySeconds));
  return answer;
}

void LogLockouts(Site& site, const std::string& client, const std::vector<LoginLockout>& lockouts) {
  for (const LoginLockout& lockout : lockouts) {
    const std::string length = std::to_string(lockout.length.count()) + " s";
    const std::string failures = std::to_string(lockout.failures);
    site.Log(lockout.whole_site
                 ? "admin login: every client held back for " + length + " after " + failures +
                       " failed logins in all (the last from " + client + ")"
                 : "admin login: " + client + " held back for " + length + " after " + failures +
                       " failed logins");
  }
}

HttpResponse LogoutBody(Site& site, SiteAdmin& admin, const PageRequest& request,
                        const AdminSession& session) {
  if (Result<void> ended = admin.sessions()->End(session, WallClock::now()); !ended) {
    site.Log("admin logout failed: " + ended.error());
    return AdminMessage(503, u"没有退出", u"服务器没能记下这次退出，登录仍然有效。请稍后再试。",
                        site.config().site.code_page);
  }
  HttpResponse answer = SeeOther("/admin/");
  answer.headers.emplace_back("Set-Cookie", SessionCookie(site, request, "", 0));
  return answer;
}

}  // namespace

HttpResponse AdminLoginPage(Site& site, SiteAdmin& admin, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  const AdminSessions* sessions = admin.sessions();
  if (sessions == nullptr) return AdminClosed(code_page);
  const std::string client = ClientAddress(request.http, site.config().harvest.trusted_proxies);
  LoginBackoff& backoff = admin.login_backoff();
  if (const std::optional<LoginHold> hold = backoff.HoldOn(client, LoginBackoff::Clock::now())) {
    return HeldBack(*hold, code_page);
  }
  const std::string password = request.form.GetUtf8(u"password").value_or("");
  const auto refuse = [&] {
    site.Log("admin login refused from " + client);
    return AdminLoginForm(401, u"密码不正确。", code_page);
  };
  if (password.empty() || password.size() > kMaxPasswordBytes) return refuse();

  bool right = false;
  {
    const std::optional<PasswordChecker::Place> place = admin.password_checker().TryTake();
    if (!place) return Busy(code_page);
    right = place->Check(site.config().admin.password_hash, password);
  }
  const LoginBackoff::Clock::time_point checked = LoginBackoff::Clock::now();
  if (!right) {
    const std::vector<LoginLockout> lockouts = backoff.CountFailure(client, checked);
    LogLockouts(site, client, lockouts);
    if (const std::optional<LoginHold> hold = backoff.HoldOn(client, checked)) {
      site.Log("admin login refused from " + client);
      return HeldBack(*hold, code_page);
    }
    return refuse();
  }
  // A hold that began while this check ran (another failure of the client's, or of the
  // site's) stands: the right password does not end it.
  if (const std::optional<LoginHold> hold = backoff.HoldOn(client, checked)) {
    return HeldBack(*hold, code_page);
  }
  backoff.CountSuccess(client);
  const Result<AdminSession> started = sessions->Start(WallClock::now());
  if (!started) {
    site.Log("admin login from " + client + " failed: " + started.error());
    return AdminMessage(503, u"无法登录", u"服务器读不到管理会话的记录，请稍后再试。", code_page);
  }
  HttpResponse answer = SeeOther("/admin/");
  answer.headers.emplace_back(
      "Set-Cookie",
      SessionCookie(site, request, started->cookie, site.config().admin.session_minutes * 60));
  return answer;
}

HttpResponse AdminLogoutPage(Site& site, SiteAdmin& admin, const PageRequest& request) {
  return ThroughAdminGate(site, admin, request, LogoutBody);
}

}  // namespace vantiquery
