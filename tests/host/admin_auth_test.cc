#include "host/site/admin_auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::system_clock;

// One hash for the tests that need one: each costs a slow hash.
const std::string& TestHash() {
  static const std::string hash = HashAdminPassword("correct horse battery").value_or("");
  return hash;
}

TEST(AdminPasswordTest, HashesWithASaltAndVerifies) {
  const std::string& hash = TestHash();
  EXPECT_THAT(hash, StartsWith("$argon2id$"));
  EXPECT_EQ(hash.find("correct horse battery"), std::string::npos);
  EXPECT_TRUE(VerifyAdminPassword(hash, "correct horse battery"));

  const std::optional<std::string> again = HashAdminPassword("correct horse battery");
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, hash);  // a new salt each time
  EXPECT_TRUE(VerifyAdminPassword(*again, "correct horse battery"));
}

TEST(AdminPasswordTest, RefusesWhatDoesNotMatch) {
  const struct {
    const char* label;
    std::string hash;
    std::string password;
  } cases[] = {
      {"a wrong password", TestHash(), "correct horse batterY"},
      {"a prefix of the password", TestHash(), "correct horse"},
      {"the empty password", TestHash(), ""},
      {"the password with a line end", TestHash(), "correct horse battery\n"},
      {"no hash set", "", "correct horse battery"},
      {"a malformed hash", "$argon2id$v=19$nonsense", "correct horse battery"},
      {"the password in clear as the hash", "correct horse battery", "correct horse battery"},
      {"an overlong hash", TestHash() + std::string(200, 'A'), "correct horse battery"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(VerifyAdminPassword(c.hash, c.password));
  }
}

// Sessions of `key` for `password_hash`, an hour long.
AdminSessions MakeSessions(const SiteKey& key, const std::string& password_hash) {
  Result<AdminSessions> sessions = AdminSessions::Create(key, password_hash, minutes(60));
  EXPECT_TRUE(sessions.ok()) << sessions.error();
  return std::move(*sessions);
}

class AdminSessionsTest : public ::testing::Test {
 protected:
  static SiteKey Key(unsigned char fill) {
    SiteKey key;
    key.fill(fill);
    return key;
  }

  const Clock::time_point now_ = Clock::time_point(seconds(1'800'000'000));
  AdminSessions sessions_ = MakeSessions(Key(7), "$argon2id$first-password-hash");
};

TEST_F(AdminSessionsTest, AStartedSessionIsFoundUntilItExpires) {
  const AdminSession session = sessions_.Start(now_);
  EXPECT_THAT(session.cookie, StartsWith("v1.1800003600."));
  EXPECT_EQ(session.expires, now_ + minutes(60));

  const std::optional<AdminSession> found = sessions_.Find(session.cookie, now_ + minutes(59));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->cookie, session.cookie);
  EXPECT_EQ(found->form_token, session.form_token);
  EXPECT_EQ(found->expires, session.expires);
  EXPECT_FALSE(sessions_.Find(session.cookie, now_ + minutes(60)).has_value());
  EXPECT_FALSE(sessions_.Find(session.cookie, now_ + minutes(600)).has_value());

  // Another host process with the same key and password accepts it.
  const AdminSessions other_process = MakeSessions(Key(7), "$argon2id$first-password-hash");
  EXPECT_TRUE(other_process.Find(session.cookie, now_).has_value());
  // Two sessions are two different cookies and tokens.
  const AdminSession second = sessions_.Start(now_);
  EXPECT_NE(second.cookie, session.cookie);
  EXPECT_NE(second.form_token, session.form_token);
}

TEST_F(AdminSessionsTest, ForgedOrForeignCookiesAreRefused) {
  const AdminSession session = sessions_.Start(now_);
  const std::string& cookie = session.cookie;
  const size_t tag_at = cookie.rfind('.') + 1;
  const size_t nonce_at = cookie.find('.', 3) + 1;

  std::string changed_tag = cookie;
  changed_tag[tag_at] = changed_tag[tag_at] == '0' ? '1' : '0';
  std::string changed_nonce = cookie;
  changed_nonce[nonce_at] = changed_nonce[nonce_at] == '0' ? '1' : '0';
  // The expiry moved a year on, the tag kept.
  std::string later = cookie;
  later.replace(3, 10, "1831539600");
  const AdminSession expired = sessions_.Start(now_ - minutes(61));

  const struct {
    const char* label;
    std::string cookie;
  } cases[] = {
      {"a changed tag", changed_tag},
      {"a changed nonce", changed_nonce},
      {"a later expiry", later},
      {"an expired session", expired.cookie},
      {"another site's key",
       MakeSessions(Key(8), "$argon2id$first-password-hash").Start(now_).cookie},
      {"made before the password changed",
       MakeSessions(Key(7), "$argon2id$older-password-hash").Start(now_).cookie},
      {"empty", ""},
      {"another version", "v2" + cookie.substr(2)},
      {"no tag", cookie.substr(0, tag_at - 1)},
      {"a short tag", cookie.substr(0, cookie.size() - 2)},
      {"a tag too long", cookie + "00"},
      {"a sign in the expiry", "v1.-" + cookie.substr(4)},
      {"an expiry of letters", "v1.abcdefghij" + cookie.substr(13)},
      {"an expiry too long", "v1.1800003600000000000" + cookie.substr(13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(sessions_.Find(c.cookie, now_).has_value()) << c.cookie;
  }
}

// Without libsodium running, its MACs and random numbers are not to be trusted: no
// sessions are made at all.
TEST(AdminSessionsStartTest, NoSessionsWhenLibsodiumCannotStart) {
  const Result<AdminSessions> sessions =
      AdminSessions::Create(SiteKey{}, "$argon2id$hash", minutes(60), [] { return -1; });
  ASSERT_FALSE(sessions.ok());
  EXPECT_THAT(sessions.error(), HasSubstr("libsodium could not start"));
  EXPECT_TRUE(AdminSessions::Create(SiteKey{}, "$argon2id$hash", minutes(60), [] {
                return 1;
              }).ok());  // already running
}

TEST_F(AdminSessionsTest, OnlyTheSessionsOwnFormTokenMatches) {
  const AdminSession session = sessions_.Start(now_);
  const AdminSession other = sessions_.Start(now_);
  EXPECT_TRUE(sessions_.FormTokenMatches(session, session.form_token));
  EXPECT_FALSE(sessions_.FormTokenMatches(session, other.form_token));
  EXPECT_FALSE(sessions_.FormTokenMatches(session, ""));
  EXPECT_FALSE(sessions_.FormTokenMatches(session, session.form_token.substr(1)));
  EXPECT_FALSE(sessions_.FormTokenMatches(session, session.form_token + "0"));
  std::string changed = session.form_token;
  changed.back() = changed.back() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(sessions_.FormTokenMatches(session, changed));
  // The token is no part of the cookie: a page that could read the cookie's shape learns
  // nothing of it.
  EXPECT_EQ(session.cookie.find(session.form_token), std::string::npos);
}

mode_t Mode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(SiteKeyTest, MadeOnceOwnerOnlyAndReadBack) {
  const TestFolder folder;
  const std::string path = folder / "admin-session.key";
  const Result<SiteKey> made = LoadOrCreateSiteKey(path);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(folder.ReadBytes("admin-session.key").size(), made->size());
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"admin-session.key"});  // nothing left

  const Result<SiteKey> read = LoadOrCreateSiteKey(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, *made);

  const TestFolder other;
  const Result<SiteKey> another = LoadOrCreateSiteKey(other / "admin-session.key");
  ASSERT_TRUE(another.ok());
  EXPECT_NE(*another, *made);  // random
}

TEST(SiteKeyTest, RefusesAKeyOthersCanReadOrThatIsNotOne) {
  const struct {
    const char* label;
    std::string bytes;
    mode_t mode;
    const char* error;
  } cases[] = {
      {"readable by the group", std::string(32, 'k'), 0640, "can be read by others"},
      {"readable by everyone", std::string(32, 'k'), 0644, "can be read by others"},
      {"writable by others", std::string(32, 'k'), 0602, "can be read by others"},
      {"too short", std::string(31, 'k'), 0600, "does not hold a key"},
      {"empty", "", 0600, "does not hold a key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TestFolder folder;
    folder.WriteBytes("admin-session.key", c.bytes);
    const std::string path = folder / "admin-session.key";
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const Result<SiteKey> result = LoadOrCreateSiteKey(path);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(c.error));
    EXPECT_THAT(result.error(), HasSubstr(path));
    EXPECT_EQ(result.error().find(c.bytes.empty() ? "\x01" : c.bytes), std::string::npos);
  }

  const TestFolder folder;
  const Result<SiteKey> missing_folder = LoadOrCreateSiteKey(folder / "no/such/key");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_THAT(missing_folder.error(), HasSubstr(folder / "no/such/key"));
}

}  // namespace
}  // namespace vantiquery
