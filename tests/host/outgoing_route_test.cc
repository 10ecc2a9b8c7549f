#include "host/config/outgoing_route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The environment variables the routes' passwords are read from.
class OutgoingRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VQ_ROUTE_TEST_SECRET", "p:@w", 1);
    ::unsetenv("VQ_ROUTE_TEST_UNSET");
  }
  void TearDown() override { ::unsetenv("VQ_ROUTE_TEST_SECRET"); }
};

TEST_F(OutgoingRouteTest, ReadsEachKindOfRoute) {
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
      {"socks5://u@10.0.0.1:1080", Kind::kProxy, "socks5://10.0.0.1:1080", "socks5://10.0.0.1:1080",
       "u", ""},
      {"socks5h://a%40b:${VQ_ROUTE_TEST_SECRET}@[::1]:1080", Kind::kProxy, "socks5h://[::1]:1080",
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

// What is not a route is refused, saying why, and a password in it is never repeated: a
// password written out is refused, since a secret is never kept in the file.
TEST_F(OutgoingRouteTest, RefusesWhatIsNoRouteWithoutRepeatingAPassword) {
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
      {"http://alice:hunter2@proxy:80", "has its password written out: write it as ${NAME}"},
      {"http://alice:${hunter2@proxy:80", "has its password written out"},
      {"http://alice:${9hunter2}@proxy:80", "has its password written out"},
      {"http://alice:${VQ_ROUTE_TEST_UNSET}@proxy:80",
       "the environment variable VQ_ROUTE_TEST_UNSET, which is not set"},
      {"http://:${VQ_ROUTE_TEST_SECRET}@proxy:80", "a password without a user"},
      {"http://al%00ice:${VQ_ROUTE_TEST_SECRET}@proxy:80", "holds a NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<OutgoingRoute> route = ParseOutgoingRoute(c.text);
    ASSERT_FALSE(route.ok());
    EXPECT_THAT(route.error(), HasSubstr(c.says));
    EXPECT_THAT(route.error(), Not(HasSubstr("hun")));
    EXPECT_THAT(route.error(), Not(HasSubstr("p:@w")));
  }
}

}  // namespace
}  // namespace vantiquery
