/*
 * Checks which destinations NonPublicDestination refuses, given as address text or as a socket
 * address. An empty optional means the address is public; otherwise the optional holds the reason,
 * which the tests match by a part of its wording. Whatever is not an IP address must be refused
 * too.
 */
#include "src/platform/destination_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

TEST(DestinationPolicyTest, OnlyPublicAddressesPass) {
  const struct {
    std::string address;
    const char* refused_as;  // nullptr: public
  } cases[] = {
      {"93.184.216.34", nullptr},
      {"8.8.8.8", nullptr},
      {"2606:4700::6810:85e5", nullptr},
      {"127.0.0.1", "loopback"},
      {"127.255.0.9", "loopback"},
      {"0.0.0.0", "unspecified"},
      {"10.20.30.40", "private"},
      {"172.16.0.1", "private"},
      {"172.31.255.255", "private"},
      {"172.32.0.1", nullptr},
      {"192.168.1.1", "private"},
      {"100.64.0.1", "shared"},
      {"169.254.169.254", "link-local"},
      {"224.0.0.1", "multicast"},
      {"255.255.255.255", "broadcast"},
      {"240.0.0.1", "reserved"},
      {"::", "unspecified"},
      {"::1", "loopback"},
      {"fe80::1", "link-local"},
      {"fd00::1", "private"},
      {"ff02::1", "multicast"},
      {"::ffff:127.0.0.1", "loopback"},
      {"::ffff:10.0.0.1", "private"},
      {"::ffff:8.8.8.8", nullptr},
      {"64:ff9b::a00:1", "private"},
      {"2002:7f00:1::", "loopback"},
      {"64:ff9b:1::a00:1", "local-use NAT64"},
      {"64:ff9b:1::808:808", "local-use NAT64"},
      {"2001:0:4136:e378:8000:63bf:3fff:fdd2", "Teredo"},
      {"::ffff:0:a00:1", "private"},
      {"::ffff:0:7f00:1", "loopback"},
      {"::ffff:0:808:808", nullptr},
      {"2001:4860:4860::8888", nullptr},
      {"2001:db8::1", "documentation"},
      {"localhost", "not an IP address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<std::string> reason = NonPublicDestination(c.address);
    if (c.refused_as == nullptr) {
      EXPECT_EQ(reason, std::nullopt);
    } else {
      // ASSERT, since the next line dereferences the optional.
      ASSERT_TRUE(reason.has_value());
      EXPECT_THAT(*reason, HasSubstr(c.refused_as));
    }
  }
}

TEST(DestinationPolicyTest, SocketAddressesAreJudgedTheSameWay) {
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  // INADDR_LOOPBACK is in host byte order, while s_addr holds network order.
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_THAT(NonPublicDestination(reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback)
                  .value_or(""),
              HasSubstr("127.0.0.1 is a loopback address"));
  // Zero-initialised, so the address is "::", the unspecified one.
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  EXPECT_TRUE(
      NonPublicDestination(reinterpret_cast<const sockaddr*>(&any6), sizeof any6).has_value());
  // A family other than IPv4 or IPv6 has no address to judge, and must give a reason rather than
  // pass as public.
  sockaddr unix_socket{};
  unix_socket.sa_family = AF_UNIX;
  EXPECT_TRUE(NonPublicDestination(&unix_socket, sizeof unix_socket).has_value());
  EXPECT_TRUE(NonPublicDestination(nullptr, 0).has_value());
}

}  // namespace
}  // namespace vantiquery
