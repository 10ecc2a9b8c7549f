/*
 * Checks two pieces of request handling: harvest tokens, issued and verified under a site key, and
 * the choice of client address from the peer and its forwarded headers. Both tests run a table of
 * labelled cases against fixed inputs. Times are passed in rather than read from a clock, so
 * expiry is exact.
 */
#include "host/harvest/harvest_token.h"

#include <gtest/gtest.h>

#include "host/server/client_address.h"

namespace vantiquery {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::system_clock;

TEST(HarvestTokenTest, MadeForOneCodeUntilItEnds) {
  SiteKey key{};
  key.fill(3);
  const HarvestTokens tokens(key);
  const Clock::time_point now = Clock::time_point(seconds(1'800'000'000));
  const std::string token = tokens.Issue(u"947181", now + seconds(60));
  // rfind with position 0 is a prefix test: 1800000000 + 60 gives the expiry field, and the tag
  // after the last dot is left open.
  EXPECT_EQ(token.rfind("v1.1800000060.947181.", 0), 0u) << token;
  EXPECT_TRUE(tokens.Verify(token, u"947181", now));
  // The end is exclusive: second 59 passes, while second 60 is refused in the table below.
  EXPECT_TRUE(tokens.Verify(token, u"947181", now + seconds(59)));

  SiteKey other_key{};
  other_key.fill(4);
  std::string changed = token;
  // Swaps in a digit that surely differs from the last one, so the tag can't stay the same by
  // chance.
  changed.back() = changed.back() == '0' ? '1' : '0';
  const struct {
    const char* label;
    std::string token;
    std::u16string code;
    Clock::time_point at;
  } refused[] = {
      {"expired", token, u"947181", now + seconds(60)},
      {"another code", token, u"947182", now},
      {"a changed tag", changed, u"947181", now},
      {"a later expiry", "v1.1900000060" + token.substr(13), u"947181", now},
      {"another site's", HarvestTokens(other_key).Issue(u"947181", now + seconds(60)), u"947181",
       now},
      {"empty", "", u"947181", now},
      {"no tag", "v1.1800000060.947181", u"947181", now},
      {"letters for the expiry", "v1.18000000x0.947181." + std::string(64, '0'), u"947181", now},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(tokens.Verify(c.token, c.code, c.at));
  }
  EXPECT_EQ(HarvestCookieName(u"947181"), "vq_harvest_947181");
}

TEST(ClientAddressTest, ForwardedOnlyFromTrustedProxies) {
  const struct {
    const char* label;
    std::string peer;
    std::vector<std::string> forwarded;
    std::vector<std::string> trusted;
    std::string client;
  } cases[] = {
      {"no proxy", "203.0.113.5", {}, {}, "203.0.113.5"},
      {"a header from an untrusted peer", "203.0.113.5", {"198.51.100.1"}, {}, "203.0.113.5"},
      {"a trusted proxy", "10.0.0.2", {"198.51.100.1"}, {"10.0.0.2"}, "198.51.100.1"},
      {"a client that names itself first",
       "10.0.0.2",
       {"1.2.3.4, 198.51.100.1"},
       {"10.0.0.2"},
       "198.51.100.1"},
      {"two trusted proxies",
       "10.0.0.2",
       {"198.51.100.1, 10.0.0.3"},
       {"10.0.0.2", "10.0.0.3"},
       "198.51.100.1"},
      {"two headers", "10.0.0.2", {"1.2.3.4", "198.51.100.1"}, {"10.0.0.2"}, "198.51.100.1"},
      {"a trusted proxy without the header", "10.0.0.2", {}, {"10.0.0.2"}, "10.0.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpRequest request;
    request.remote_address = c.peer;
    // Header order matters: the last one added holds the nearest hop.
    for (const std::string& value : c.forwarded)
      request.headers.emplace_back("X-Forwarded-For", value);
    EXPECT_EQ(ClientAddress(request, c.trusted), c.client);
  }
}

}  // namespace
}  // namespace vantiquery
