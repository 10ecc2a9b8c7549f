// The admin login and logout through the site's handler: sessions that end for every
// copy of their cookie, the holds after failed logins, the bounded password checks and
// the cookie's Secure flag.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/admin/admin_session_file.h"
#include "host/config/site_paths.h"
#include "tests/host/admin_test_support.h"

namespace vantiquery {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class AdminLoginTest : public AdminSiteTest {
 protected:
  // A login from `remote` with `password` and the request headers `headers`.
  HttpResponse LogInFrom(const std::string& remote, const std::string& password,
                         std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    HttpRequest request = Request("POST", "/admin/login", std::move(headers),
                                  "password=" + FormEncoded(Utf8ToUtf16(password)));
    request.remote_address = remote;
    return Dispatch(std::move(request));
  }

  // Another host process of the same site: the same folder and configuration.
  std::shared_ptr<SiteRouter> OpenOtherHost() {
    Result<std::unique_ptr<Site>> opened = Site::Open(site_->config(), {});
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (!opened.ok()) return nullptr;
    other_site_ = std::move(*opened);
    Result<std::shared_ptr<SiteRouter>> router = SiteRouter::Create(other_site_);
    EXPECT_TRUE(router.ok()) << router.error();
    return router.ok() ? *router : nullptr;
  }

  std::shared_ptr<Site> other_site_;
};

// After a logout the cookie is no session any more, wherever a copy of it is sent: the
// admin pages answer as they answer without one. Another session goes on.
TEST_F(AdminLoginTest, LogOutEndsTheSessionForEveryCopyOfTheCookie) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  const std::string cookie = LogIn();
  const std::string token = FormToken(cookie);
  const std::string other_cookie = LogIn();
  const std::shared_ptr<SiteRouter> other_host = OpenOtherHost();
  ASSERT_NE(other_host, nullptr);
  EXPECT_EQ(other_host->Handle(Request("GET", "/admin/stats", {{"Cookie", cookie}})).status, 200);

  const HttpResponse logout = Post("/admin/logout", "token=" + token, {{"Cookie", cookie}});
  EXPECT_EQ(logout.status, 303);
  EXPECT_EQ(HeaderOf(logout, "Set-Cookie"),
            "vq_admin=; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=0");

  // A copy of the old cookie: the answers of no session.
  const HttpResponse stats = Get("/admin/stats", {{"Cookie", cookie}});
  EXPECT_EQ(stats.status, 401);
  EXPECT_THAT(PageText(stats), HasSubstr("action=\"/admin/login\""));
  const HttpResponse home = Get("/admin/", {{"Cookie", cookie}});
  EXPECT_EQ(home.status, 200);
  EXPECT_THAT(PageText(home), Not(HasSubstr("name=\"token\"")));
  EXPECT_EQ(
      Post("/admin/engine-test", "token=" + token + "&Keyword=x", {{"Cookie", cookie}}).status,
      403);
  EXPECT_EQ(Post("/admin/logout", "token=" + token, {{"Cookie", cookie}}).status, 403);
  EXPECT_EQ(other_host->Handle(Request("GET", "/admin/stats", {{"Cookie", cookie}})).status, 401);

  // The other session is untouched, on both hosts.
  EXPECT_EQ(Get("/admin/stats", {{"Cookie", other_cookie}}).status, 200);
  EXPECT_EQ(other_host->Handle(Request("GET", "/admin/stats", {{"Cookie", other_cookie}})).status,
            200);
  for (const std::string& line : Log()) {
    EXPECT_THAT(line, Not(HasSubstr(cookie.substr(cookie.find('=') + 1))));
  }
}

// A session file that cannot be read accepts no session: the admin pages say so and the
// log says why.
TEST_F(AdminLoginTest, AnUnreadableSessionFileLetsNoSessionIn) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  const std::string cookie = LogIn();
  folder_.WriteBytes("data/admin-sessions", "not a session file\n");
  const HttpResponse refused = Get("/admin/stats", {{"Cookie", cookie}});
  EXPECT_EQ(refused.status, 503);
  EXPECT_THAT(PageText(refused), HasSubstr("服务器读不到管理会话的记录"));
  EXPECT_THAT(PageText(refused), Not(HasSubstr("引擎统计</h1>")));
  EXPECT_THAT(Log(), Contains(HasSubstr("admin session not checked for GET /admin/stats: " +
                                        (folder_ / "data/admin-sessions") +
                                        ":1: not a file of admin sessions")));
}

// Ten wrong passwords from one client: the fifth starts a hold, which refuses every login
// of the client (the right password too) with 429 and Retry-After, and goes to the log.
// Other clients log in as before; a client cannot name itself another.
TEST_F(AdminLoginTest, WrongPasswordsHoldTheClientBack) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  for (int attempt = 1; attempt <= 10; ++attempt) {
    SCOPED_TRACE(attempt);
    const HttpResponse refused = LogInFrom("127.0.0.1", "wrong guess " + std::to_string(attempt));
    EXPECT_EQ(HeaderOf(refused, "Set-Cookie"), "");
    if (attempt < 5) {
      EXPECT_EQ(refused.status, 401);
      EXPECT_THAT(PageText(refused), HasSubstr("密码不正确"));
      continue;
    }
    EXPECT_EQ(refused.status, 429);
    const int retry_after = std::stoi("0" + HeaderOf(refused, "Retry-After"));
    EXPECT_GE(retry_after, 1);
    EXPECT_LE(retry_after, 30);
    EXPECT_EQ(HeaderOf(refused, "X-Robots-Tag"), "noindex");  // the admin frame
    EXPECT_THAT(PageText(refused), HasSubstr("<title>登录失败次数过多 - Vantiquery 管理</title>"));
    EXPECT_THAT(PageText(refused), HasSubstr("密码错误次数过多，登录暂停。请在 "));
  }
  const HttpResponse right = LogInFrom("127.0.0.1", kAdminPassword);
  EXPECT_EQ(right.status, 429);
  EXPECT_EQ(HeaderOf(right, "Set-Cookie"), "");
  // X-Forwarded-For from a peer that is no trusted proxy names nobody.
  EXPECT_EQ(LogInFrom("127.0.0.1", kAdminPassword, {{"X-Forwarded-For", "198.51.100.8"}}).status,
            429);

  const std::vector<std::string> log = Log();
  EXPECT_THAT(log, Contains("admin login: 127.0.0.1 held back for 30 s after 5 failed logins"));
  size_t holds = 0;
  for (const std::string& line : log) {
    EXPECT_THAT(line, Not(HasSubstr("wrong guess")));
    EXPECT_THAT(line, Not(HasSubstr("horse")));
    if (line.find("held back") != std::string::npos) ++holds;
  }
  EXPECT_EQ(holds, 1u);  // the refusals during the hold check nothing and start nothing

  EXPECT_EQ(LogInFrom("198.51.100.7", kAdminPassword).status, 303);
}

// Behind a trusted proxy the client is the one it names: clients held back are told
// apart there too.
TEST_F(AdminLoginTest, ClientsBehindATrustedProxyAreHeldBackApart) {
  ASSERT_NO_FATAL_FAILURE(
      OpenAdminSite([](SiteConfig& config) { config.harvest.trusted_proxies = {"10.0.0.2"}; }));
  for (int attempt = 1; attempt <= 5; ++attempt) {
    LogInFrom("10.0.0.2", "wrong guess", {{"X-Forwarded-For", "198.51.100.8"}});
  }
  EXPECT_EQ(LogInFrom("10.0.0.2", kAdminPassword, {{"X-Forwarded-For", "198.51.100.8"}}).status,
            429);
  EXPECT_EQ(LogInFrom("10.0.0.2", kAdminPassword, {{"X-Forwarded-For", "198.51.100.9"}}).status,
            303);
  EXPECT_THAT(Log(), Contains(HasSubstr("admin login: 198.51.100.8 held back for 30 s")));
}

// With every password check place taken by a check in progress, logins are answered 503
// at once, however many arrive together, and take no count; a page that waits on the
// network is answered meanwhile. Once the checks end, the right password logs in.
TEST_F(AdminLoginTest, LoginsBeyondTheCheckPlacesAreRefusedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite());
  std::vector<PasswordChecker::Place> in_progress;
  while (std::optional<PasswordChecker::Place> place =
             router_->admin().password_checker().TryTake()) {
    in_progress.push_back(std::move(*place));
  }
  ASSERT_GE(in_progress.size(), 1u);

  constexpr int kLogins = 16;
  std::vector<HttpResponse> answers(kLogins);
  std::vector<std::thread> logins;
  for (int i = 0; i < kLogins; ++i) {
    logins.emplace_back([this, &answers, i] {
      answers[i] =
          LogInFrom("198.51.100." + std::to_string(i % 3), i % 2 ? "wrong" : kAdminPassword);
    });
  }
  const HttpResponse related = Get("/related.asp?keyword=" + FormEncoded(u"软件"));
  for (std::thread& login : logins) login.join();
  EXPECT_EQ(related.status, 200);
  EXPECT_EQ(demo_->Count("/related"), 1);
  for (const HttpResponse& busy : answers) {
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(HeaderOf(busy, "Retry-After"), "1");
    EXPECT_EQ(HeaderOf(busy, "Set-Cookie"), "");
    EXPECT_THAT(PageText(busy), HasSubstr("服务器正在核对其他登录的密码，请稍后再试。"));
  }

  in_progress.clear();
  EXPECT_EQ(LogInFrom("198.51.100.1", kAdminPassword).status, 303);
  for (const std::string& line : Log()) EXPECT_THAT(line, Not(HasSubstr("held back")));
}

// The cookie is Secure as [admin] secure_cookie says: "auto" when a trusted proxy says
// the request came over https.
TEST_F(AdminLoginTest, TheSessionCookieIsSecureAsTheSettingSays) {
  const struct {
    const char* label;
    SecureCookie setting;
    std::string remote;
    std::vector<std::pair<std::string, std::string>> headers;
    bool secure;
  } cases[] = {
      {"auto, straight to the host", SecureCookie::kAuto, "198.51.100.7", {}, false},
      {"auto, https through the trusted proxy",
       SecureCookie::kAuto,
       "10.0.0.2",
       {{"X-Forwarded-Proto", "https"}},
       true},
      {"auto, the proxy's scheme first of a list",
       SecureCookie::kAuto,
       "10.0.0.2",
       {{"X-Forwarded-Proto", "HTTPS, http"}},
       true},
      {"auto, http through the trusted proxy",
       SecureCookie::kAuto,
       "10.0.0.2",
       {{"X-Forwarded-Proto", "http"}},
       false},
      {"auto, https claimed by an untrusted peer",
       SecureCookie::kAuto,
       "198.51.100.7",
       {{"X-Forwarded-Proto", "https"}},
       false},
      {"always", SecureCookie::kAlways, "198.51.100.7", {}, true},
      {"never, though over https",
       SecureCookie::kNever,
       "10.0.0.2",
       {{"X-Forwarded-Proto", "https"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(OpenAdminSite([&c](SiteConfig& config) {
      config.admin.secure_cookie = c.setting;
      config.harvest.trusted_proxies = {"10.0.0.2"};
    }));
    const HttpResponse login = LogInFrom(c.remote, kAdminPassword, c.headers);
    ASSERT_EQ(login.status, 303);
    const std::string set_cookie = HeaderOf(login, "Set-Cookie");
    EXPECT_THAT(set_cookie, EndsWith(c.secure ? "; HttpOnly; SameSite=Strict; Secure; Max-Age=3600"
                                              : "; HttpOnly; SameSite=Strict; Max-Age=3600"));

    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
    std::vector<std::pair<std::string, std::string>> headers = c.headers;
    headers.emplace_back("Cookie", cookie);
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    HttpRequest logout =
        Request("POST", "/admin/logout", std::move(headers), "token=" + FormToken(cookie));
    logout.remote_address = c.remote;
    EXPECT_EQ(HeaderOf(Dispatch(std::move(logout)), "Set-Cookie"),
              std::string("vq_admin=; Path=/admin; HttpOnly; SameSite=Strict") +
                  (c.secure ? "; Secure" : "") + "; Max-Age=0");
  }
}

}  // namespace
}  // namespace vantiquery
