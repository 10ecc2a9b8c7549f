// The administrator's pages, under /admin/:
//
//   /admin/              the login form, or the list of the tools once logged in
//   /admin/login         POST: the password; sets the session cookie
//   /admin/logout        POST: ends the session, on every host and for every copy of the
//                        cookie
//   /admin/engine-test   an engine profile tried on the live page (EngineTest)
//   /admin/keyword-test  a related-keyword source tried on the live page (KeywordTest)
//   /admin/stats         the engines' figures and suspensions
//   any other /admin/... "no such page"
//
// Nothing is served before an admin password is set (`vantiquery admin-password`). The
// session cookie is HttpOnly and SameSite=Strict (and Secure as [admin] secure_cookie
// says), and every form that changes or runs something carries the session's form token,
// so a page of another site cannot make a logged-in administrator's browser use them.
// Without a session, a GET is answered with the login form and a POST with 403.
//
// A login is refused with 429 and Retry-After while its client, or the whole site, is held
// back after failed logins (login_backoff.h), and with 503 and Retry-After when the
// site's few password check places are all taken (password_checker.h); see
// admin_login.cc. The engine and source tests fetch public addresses only unless
// [admin] admin_private_destinations allows more, and say so on the page when a
// destination is refused.
//
// Thread-safety: every page may run on many request threads at once.

#ifndef VANTIQUERY_HOST_PAGES_ADMIN_PAGES_H_
#define VANTIQUERY_HOST_PAGES_ADMIN_PAGES_H_

#include <string_view>

#include "host/admin/site_admin.h"
#include "host/pages/page_request.h"
#include "host/server/http_types.h"
#include "host/site/site.h"

namespace vantiquery {

// The name of the administrator's session cookie.
inline constexpr std::string_view kAdminCookie = "vq_admin";

HttpResponse AdminHomePage(Site& site, SiteAdmin& admin, const PageRequest& request);
HttpResponse AdminLoginPage(Site& site, SiteAdmin& admin, const PageRequest& request);
HttpResponse AdminLogoutPage(Site& site, SiteAdmin& admin, const PageRequest& request);
HttpResponse AdminEngineTestPage(Site& site, SiteAdmin& admin, const PageRequest& request);
HttpResponse AdminKeywordTestPage(Site& site, SiteAdmin& admin, const PageRequest& request);
HttpResponse AdminStatsPage(Site& site, SiteAdmin& admin, const PageRequest& request);
HttpResponse AdminNotFoundPage(Site& site, SiteAdmin& admin, const PageRequest& request);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_ADMIN_PAGES_H_
