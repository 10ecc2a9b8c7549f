#include "host/config/outgoing_route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(OutgoingRouteTest, ReadsEachKindOfRoute) {
  using Kind = OutgoingRoute::Kind;
  const struct {
    const char* text;
    Kind kind;
    const char* address;
    const char* name;
    const char* user;
    const char* password;
  } cases[] = {
      {"direct", Kind::kDirect, "", "direct", "", ""},
      {"bind:127.0.0.2", Kind::kBind, "127.0.0.2", "bind:127.0.0.2", "", ""},
      {"bind:::1", Kind::kBind, "::1", "bind:::1", "", ""},
      {"http://proxy.example:3128", Kind::kProxy, "http://proxy.example:3128",
       "http://proxy.example:3128", "", ""},
      {"https://proxy.example:443/", Kind::kProxy, "https://proxy.example:443",
       "https://proxy.example:443", "", ""},
      {"socks5://u:p@10.0.0.1:1080", Kind::kProxy, "socks5://10.0.0.1:1080",
       "socks5://10.0.0.1:1080", "u", "p"},
      {"socks5h://a%40b:p%3A%40w@[::1]:1080", Kind::kProxy, "socks5h://[::1]:1080",
       "socks5h://[::1]:1080", "a@b", "p:@w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<OutgoingRoute> route = ParseOutgoingRoute(c.text);
    ASSERT_TRUE(route.ok()) << route.error();
    EXPECT_EQ(route->kind, c.kind);
    EXPECT_EQ(route->address, c.address);
    EXPECT_EQ(route->name, c.name);
    EXPECT_EQ(route->user, c.user);
    EXPECT_EQ(route->password, c.password);
  }
}

// What is not a route is refused, saying why, and a password in it is never repeated.
TEST(OutgoingRouteTest, RefusesWhatIsNoRouteWithoutRepeatingAPassword) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "a route is"},
      {"Direct", "not \"Direct...\""},
      {"bind:localhost", "binds to no IPv4 or IPv6 address"},
      {"bind:[::1]", "binds to no IPv4 or IPv6 address"},
      {"ftp://h:21", "not \"ftp://...\""},
      {"socks4://alice:hunter2@proxy:1080", "not \"socks4://...\""},
      {"HTTP://alice:hunter2@proxy:1080", "not \"HTTP://...\""},
      {"http:/alice:hunter2@proxy:1080", "not \"http...\""},
      {"alice:hunter2@proxy:1080", "not \"alice...\""},
      {"http://proxy", "HOST:PORT"},
      {"http://alice:hunter2@proxy:0", "a port from 1 to 65535"},
      {"http://alice:hunter2@proxy:65536", "HOST:PORT"},
      {"http://alice:hunter2@pro xy:80", "HOST:PORT"},
      {"http://:hunter2@proxy:80", "a password without a user"},
      {"http://alice:hun%00ter2@proxy:80", "holds a NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<OutgoingRoute> route = ParseOutgoingRoute(c.text);
    ASSERT_FALSE(route.ok());
    EXPECT_THAT(route.error(), HasSubstr(c.says));
    EXPECT_THAT(route.error(), Not(HasSubstr("hunter2")));
    EXPECT_THAT(route.error(), Not(HasSubstr("hun")));
  }
}

}  // namespace
}  // namespace vantiquery
