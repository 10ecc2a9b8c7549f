// What the admin pages share (private to host/pages): the checks every admin page makes
// before its own work, and their common frame.
//
// Thread-safety: pure functions over the site, which is safe to share.

#ifndef VANTIQUERY_HOST_PAGES_ADMIN_GATE_H_
#define VANTIQUERY_HOST_PAGES_ADMIN_GATE_H_

#include <string_view>

#include "host/admin/admin_auth.h"
#include "host/admin/site_admin.h"
#include "host/pages/html.h"
#include "host/pages/page_request.h"
#include "host/server/http_types.h"
#include "host/site/site.h"

namespace vantiquery {

// An admin page's own work, once the gate let the request through.
using AdminPageBody = HttpResponse (*)(Site& site, SiteAdmin& admin, const PageRequest& request,
                                       const AdminSession& session);

// Runs `body` when the admin pages are open, the request has a valid session and, for a
// POST, the session's form token. Otherwise: 503 when no admin password is set; without a
// session (none, or one expired, forged or ended) the login form (200 for the admin home,
// 401 for another GET) or 403 for a POST; 403 for a POST without the form token; 503 when
// the admin session file cannot be read (the reason goes to the site's log).
HttpResponse ThroughAdminGate(Site& site, SiteAdmin& admin, const PageRequest& request,
                              AdminPageBody body);

// The login form under `message` (none when empty), with `status`.
HttpResponse AdminLoginForm(int status, std::u16string_view message, int code_page);

// The answer while no admin password is set (503).
HttpResponse AdminClosed(int code_page);

// An admin page with `status` that says `message` under `heading`.
HttpResponse AdminMessage(int status, std::u16string_view heading, std::u16string_view message,
                          int code_page);

// The Set-Cookie value of the session cookie holding `value` for `max_age_seconds`:
// HttpOnly, SameSite=Strict, and Secure as [admin] secure_cookie says for `request`.
std::string SessionCookie(const Site& site, const PageRequest& request, const std::string& value,
                          int max_age_seconds);

// An admin page's HTML with the admin pages' headers.
HttpResponse AdminHtml(int status, const Html& html, int code_page);
// The beginning of an admin page titled `title`, up to its content.
Html AdminStart(std::u16string_view title, int code_page);
// The admin pages' navigation, with the logout form of `session`.
Html AdminNav(const AdminSession& session);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_ADMIN_GATE_H_
