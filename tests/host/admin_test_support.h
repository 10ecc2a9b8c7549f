// What the tests of the admin pages share: the demo site opened with an admin password,
// and a login through the site's handler.

#ifndef VANTIQUERY_TESTS_HOST_ADMIN_TEST_SUPPORT_H_
#define VANTIQUERY_TESTS_HOST_ADMIN_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/admin/admin_auth.h"
#include "tests/host/site_test_support.h"

namespace vantiquery {

inline constexpr char kAdminPassword[] = "correct horse battery";

// The hash of kAdminPassword, made once: each costs a slow hash.
inline const std::string& AdminPasswordHash() {
  static const std::string hash = HashAdminPassword(kAdminPassword).value_or("");
  return hash;
}

class AdminSiteTest : public SiteTest {
 protected:
  // Opens the demo site with the admin password set, its configuration then changed by
  // `edit`.
  void OpenAdminSite(const std::function<void(SiteConfig&)>& edit = {}) {
    ASSERT_NO_FATAL_FAILURE(OpenSite([&edit](SiteConfig& config) {
      config.admin.password_hash = AdminPasswordHash();
      if (edit) edit(config);
    }));
  }

  // Logs in; the session cookie's "name=value".
  std::string LogIn() {
    const HttpResponse login =
        Post("/admin/login", "password=" + FormEncoded(Utf8ToUtf16(kAdminPassword)));
    EXPECT_EQ(login.status, 303);
    const std::string set_cookie = HeaderOf(login, "Set-Cookie");
    return set_cookie.substr(0, set_cookie.find(';'));
  }

  // The form token an admin page gives the session of `cookie`.
  std::string FormToken(const std::string& cookie) {
    const HttpResponse page = Get("/admin/", {{"Cookie", cookie}});
    EXPECT_EQ(page.status, 200);
    return Between(PageText(page), "name=\"token\" value=\"", "\"");
  }
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_HOST_ADMIN_TEST_SUPPORT_H_
