// The one signed-token format of the admin session cookie and the harvest token.

#include "host/admin/signed_token.h"

#include <gtest/gtest.h>

#include <string>

namespace vantiquery {
namespace {

// Signs one token, reads it back, then varies a single input at a time: the key, the binding, the
// field and the expiry. Each change on its own must make the tag fail.
TEST(SignedTokenTest, ATokenHoldsForItsKeyAndUseAlone) {
  ASSERT_TRUE(StartSodium().ok());
  const SiteKey key = RandomSiteKey();
  const TokenBinding harvest{"harvest.", ""};
  const std::string token = SignToken(key, harvest, 1'800'000'000, "97-98");
  // The readable part takes 20 characters: "v1." is 3, the ten-digit expiry with its dot 11, and
  // "97-98." 6.
  EXPECT_EQ(token.substr(0, 20), "v1.1800000000.97-98.");

  const std::optional<SignedToken> parts = ParseSignedToken(token);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->expiry, 1'800'000'000);
  EXPECT_EQ(parts->field, "97-98");
  EXPECT_TRUE(TokenTagHolds(key, harvest, *parts));
  EXPECT_FALSE(TokenTagHolds(RandomSiteKey(), harvest, *parts));
  // The key is the right one here, so only the binding can make the tag fail: a token signed for
  // one use must not hold for another.
  EXPECT_FALSE(TokenTagHolds(key, TokenBinding{"", ".fingerprint.epoch"}, *parts));
  SignedToken changed = *parts;
  changed.field = "97-99";
  EXPECT_FALSE(TokenTagHolds(key, harvest, changed));
  // Starts again from the good parts, so that the expiry is the only difference.
  changed = *parts;
  changed.expiry += 1;
  EXPECT_FALSE(TokenTagHolds(key, harvest, changed));
}

TEST(SignedTokenTest, OnlyTheFormatIsRead) {
  // Reading takes no key, so a made-up tag of the right length and alphabet is enough.
  const std::string tag(64, 'a');
  const struct {
    const char* label;
    std::string token;
    bool read;
  } cases[] = {
      {"the format", "v1.12.field." + tag, true},
      {"another version", "v2.12.field." + tag, false},
      {"no version", "12.field." + tag, false},
      {"an expiry of letters", "v1.1x.field." + tag, false},
      {"no expiry", "v1..field." + tag, false},
      {"an expiry of zero", "v1.0.field." + tag, true},
      {"an expiry with a leading zero", "v1.012.field." + tag, false},
      {"an expiry of 19 digits", "v1.1234567890123456789.field." + tag, false},
      {"a short tag", "v1.12.field." + tag.substr(1), false},
      {"a tag not in hexadecimal", "v1.12.field." + std::string(64, 'g'), false},
      {"a field with a dot", "v1.12.fi.eld." + tag, false},
      {"no tag", "v1.12.field", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ParseSignedToken(c.token).has_value(), c.read);
  }
}

}  // namespace
}  // namespace vantiquery
