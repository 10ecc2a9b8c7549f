/*
 * Checks the parts of the admin login: hashing and verifying a password, starting, finding and
 * ending sessions, and the key file of a site. AdminSessions objects made over one session file,
 * key and password hash play the host processes of one site, so what one of them writes must count
 * for the others. A cookie consists of a version, an expiry, the session's id and a tag, joined by
 * dots, while the file holds an epoch and the list of ended sessions. The time is an argument of
 * the calls, which lets the tests pass an expiry without waiting. Several tests also read or
 * overwrite the file themselves, which fixes its text format.
 */
#include "host/admin/admin_auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/admin/admin_session_file.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::system_clock;

// One hash for the tests that need one: each costs a slow hash.
const std::string& TestHash() {
  // Computed at the first call and kept until the program ends, so the reference stays valid. If
  // hashing fails, the empty string is kept, and the checks of the first password test report it.
  static const std::string hash = HashAdminPassword("correct horse battery").value_or("");
  return hash;
}

TEST(AdminPasswordTest, HashesWithASaltAndVerifies) {
  const std::string& hash = TestHash();
  EXPECT_THAT(hash, StartsWith("$argon2id$"));
  EXPECT_EQ(hash.find("correct horse battery"), std::string::npos);
  // Only the hash string is passed along, so the salt and the cost settings must be read back from
  // it. That is also why the second hash below verifies although its text differs.
  EXPECT_TRUE(VerifyAdminPassword(hash, "correct horse battery"));

  const std::optional<std::string> again = HashAdminPassword("correct horse battery");
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, hash);  // a new salt each time
  EXPECT_TRUE(VerifyAdminPassword(*again, "correct horse battery"));
}

TEST(AdminPasswordTest, RefusesWhatDoesNotMatch) {
  // The first four cases try a bad password on a good hash; the last four keep the right password
  // and spoil the hash. The overlong one begins with a complete good hash, so it must not be
  // accepted for its beginning alone.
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

// Sessions of `key` for `password_hash`, an hour long, over the session file at `file`.
AdminSessions MakeSessions(const SiteKey& key, const std::string& password_hash,
                           const std::string& file) {
  // The lifetime of 60 minutes underlies the times in the tests below, such as a session that is
  // still found after 59 minutes.
  Result<AdminSessions> sessions = AdminSessions::Create(key, password_hash, minutes(60), file);
  EXPECT_TRUE(sessions.ok()) << sessions.error();
  return std::move(*sessions);
}

// A new session of `sessions` at `now`.
AdminSession Started(const AdminSessions& sessions, Clock::time_point now) {
  Result<AdminSession> started = sessions.Start(now);
  // An ASSERT cannot be used in a function that returns a value. The failure is recorded here, and
  // an empty session is returned so that the test can run on.
  EXPECT_TRUE(started.ok()) << started.error();
  return started.ok() ? std::move(*started) : AdminSession();
}

// The session of `cookie` at `now`, as `sessions` finds it.
std::optional<AdminSession> Found(const AdminSessions& sessions, std::string_view cookie,
                                  Clock::time_point now) {
  // Find answers on two levels: an error when the session file cannot be used, and an empty
  // optional when the cookie is refused. An error is recorded as a failure here, so a test that
  // expects no session through Found does not pass merely because the file was unreadable.
  Result<std::optional<AdminSession>> found = sessions.Find(cookie, now);
  EXPECT_TRUE(found.ok()) << found.error();
  return found.ok() ? std::move(*found) : std::nullopt;
}

// Holds one site in a folder of its own, with a first host in sessions_. Members are initialised
// in the order they are declared, and here each needs the ones before it: the file path comes from
// the folder, and sessions_ is made from that path. Moving sessions_ up would use a path that does
// not exist yet.
class AdminSessionsTest : public ::testing::Test {
 protected:
  // Every byte of the key has the same value, so different fills give different keys and equal
  // fills give equal ones.
  static SiteKey Key(unsigned char fill) {
    SiteKey key;
    key.fill(fill);
    return key;
  }

  // Sessions of another host process of the same site (or, with another key or password
  // hash, of another site).
  AdminSessions Sessions(unsigned char key_fill = 7,
                         const std::string& password_hash = "$argon2id$first-password-hash") {
    return MakeSessions(Key(key_fill), password_hash, session_file_);
  }

  const TestFolder folder_;
  const std::string session_file_ = AdminSessionFilePath(folder_.path());
  // A fixed time, so that expiries can be written out as text: 1800000000 plus 3600 seconds is the
  // 1800003600 seen in cookies and in lines of the file.
  const Clock::time_point now_ = Clock::time_point(seconds(1'800'000'000));
  AdminSessions sessions_ = Sessions();
};

TEST_F(AdminSessionsTest, AStartedSessionIsFoundUntilItExpires) {
  const AdminSession session = Started(sessions_, now_);
  EXPECT_THAT(session.cookie, StartsWith("v1.1800003600." + session.id + "."));
  EXPECT_EQ(session.id.size(), 32u);
  EXPECT_EQ(session.expires, now_ + minutes(60));

  // One minute before the end the session is found; at exactly 60 minutes, below, it is not, so
  // the moment of expiry no longer belongs to the session.
  const std::optional<AdminSession> found = Found(sessions_, session.cookie, now_ + minutes(59));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, session.id);
  EXPECT_EQ(found->cookie, session.cookie);
  // The token comes back from the cookie alone, although the cookie does not contain it.
  EXPECT_EQ(found->form_token, session.form_token);
  EXPECT_EQ(found->expires, session.expires);
  EXPECT_FALSE(Found(sessions_, session.cookie, now_ + minutes(60)).has_value());
  EXPECT_FALSE(Found(sessions_, session.cookie, now_ + minutes(600)).has_value());

  // Another host process with the same key, password and session file accepts it.
  const AdminSessions other_process = Sessions();
  // This object did not start the session and shares no memory with the one that did.
  EXPECT_TRUE(Found(other_process, session.cookie, now_).has_value());
  // Two sessions are two different cookies and tokens.
  const AdminSession second = Started(sessions_, now_);
  EXPECT_NE(second.cookie, session.cookie);
  EXPECT_NE(second.form_token, session.form_token);
}

TEST_F(AdminSessionsTest, ForgedOrForeignCookiesAreRefused) {
  const AdminSession session = Started(sessions_, now_);
  const std::string& cookie = session.cookie;
  const size_t tag_at = cookie.rfind('.') + 1;
  // The search starts at index 3 to pass the dot of "v1." at index 2. It meets the dot after the
  // ten digits of the expiry, at index 13, so the nonce, which is the session's id, begins at 14.
  const size_t nonce_at = cookie.find('.', 3) + 1;

  std::string changed_tag = cookie;
  // Swaps one digit for another, so the cookie keeps its form and only its value is wrong.
  changed_tag[tag_at] = changed_tag[tag_at] == '0' ? '1' : '0';
  std::string changed_nonce = cookie;
  changed_nonce[nonce_at] = changed_nonce[nonce_at] == '0' ? '1' : '0';
  // The expiry moved a year on, the tag kept.
  std::string later = cookie;
  // The ten digits from index 3 are the expiry. 1831539600 is 1800003600 plus 31536000 seconds,
  // which is 365 days.
  later.replace(3, 10, "1831539600");
  // Started 61 minutes ago with a life of 60, it ended a minute ago. Its tag is genuine, so only
  // the expiry can refuse it.
  const AdminSession expired = Started(sessions_, now_ - minutes(61));
  // A site of its own: another session file, so another epoch.
  const TestFolder other_site;
  const AdminSessions other_epoch = MakeSessions(Key(7), "$argon2id$first-password-hash",
                                                 AdminSessionFilePath(other_site.path()));

  // The cases from other keys or password hashes use the same session file, so the epoch is equal
  // and only the key or hash differs; the case of another epoch is the reverse. In the malformed
  // ones, substr(4) drops the first digit of the expiry to make room for the sign, and substr(13)
  // keeps everything from the dot after the expiry.
  const struct {
    const char* label;
    std::string cookie;
  } cases[] = {
      {"a changed tag", changed_tag},
      {"a changed nonce", changed_nonce},
      {"a later expiry", later},
      {"an expired session", expired.cookie},
      {"another site's key", Started(Sessions(8), now_).cookie},
      {"made before the password changed",
       Started(Sessions(7, "$argon2id$older-password-hash"), now_).cookie},
      {"made under another epoch", Started(other_epoch, now_).cookie},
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
    // Found also demands that Find itself succeeds: a malformed cookie is a plain refusal, not an
    // error.
    EXPECT_FALSE(Found(sessions_, c.cookie, now_).has_value()) << c.cookie;
  }
}

// Without libsodium running, its MACs and random numbers are not to be trusted: no
// sessions are made at all.
TEST(AdminSessionsStartTest, NoSessionsWhenLibsodiumCannotStart) {
  const TestFolder folder;
  const std::string file = AdminSessionFilePath(folder.path());
  // The last argument takes the place of the call that starts libsodium, which returns -1 on
  // failure, 0 on success and 1 if it was already running. Only the negative result may stop
  // Create.
  const Result<AdminSessions> sessions =
      AdminSessions::Create(SiteKey{}, "$argon2id$hash", minutes(60), file, [] { return -1; });
  ASSERT_FALSE(sessions.ok());
  EXPECT_THAT(sessions.error(), HasSubstr("libsodium could not start"));
  EXPECT_TRUE(AdminSessions::Create(SiteKey{}, "$argon2id$hash", minutes(60), file, [] {
                return 1;
              }).ok());  // already running
}

TEST_F(AdminSessionsTest, OnlyTheSessionsOwnFormTokenMatches) {
  const AdminSession session = Started(sessions_, now_);
  const AdminSession other = Started(sessions_, now_);
  EXPECT_TRUE(sessions_.FormTokenMatches(session, session.form_token));
  // Both sessions are of the same site and live at the same time, so the token must be tied to its
  // session and not just to the site.
  EXPECT_FALSE(sessions_.FormTokenMatches(session, other.form_token));
  EXPECT_FALSE(sessions_.FormTokenMatches(session, ""));
  EXPECT_FALSE(sessions_.FormTokenMatches(session, session.form_token.substr(1)));
  EXPECT_FALSE(sessions_.FormTokenMatches(session, session.form_token + "0"));
  std::string changed = session.form_token;
  // Changes the last character alone, which a comparison that looks only at the beginning would
  // miss.
  changed.back() = changed.back() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(sessions_.FormTokenMatches(session, changed));
  // The token is no part of the cookie: a page that could read the cookie's shape learns
  // nothing of it.
  EXPECT_EQ(session.cookie.find(session.form_token), std::string::npos);
}

// The permission bits of the file, without its type. If stat fails, info keeps its zeros and the
// result is 0, which no caller expects.
mode_t Mode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// A logout ends the session for every copy of its cookie, on every host of the site; the
// other sessions go on.
TEST_F(AdminSessionsTest, AnEndedSessionIsRefusedOnEveryHost) {
  // The file exists before any session is started: making sessions_ has already written it.
  EXPECT_EQ(Mode(session_file_), 0600u);
  const AdminSession ended = Started(sessions_, now_);
  const AdminSession other = Started(sessions_, now_);
  const AdminSessions other_host = Sessions();
  // Lets the other host read the file once before the logout, so the refusals below also show that
  // it does not go on using what it read earlier.
  ASSERT_TRUE(Found(other_host, ended.cookie, now_).has_value());

  // The logout happens on the host that did not start the session, and the one that did must learn
  // of it from the file.
  const Result<void> end = other_host.End(ended, now_ + minutes(1));
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_FALSE(Found(sessions_, ended.cookie, now_ + minutes(1)).has_value());
  EXPECT_FALSE(Found(other_host, ended.cookie, now_ + minutes(1)).has_value());
  EXPECT_FALSE(Found(Sessions(), ended.cookie, now_ + minutes(1)).has_value());  // a new host
  EXPECT_TRUE(Found(sessions_, other.cookie, now_ + minutes(1)).has_value());
  // The number listed is the session's own expiry, not the time of the logout, which would be
  // 1800000060. It tells when the line can be dropped.
  EXPECT_THAT(folder_.ReadBytes("admin-sessions"),
              HasSubstr("\nended " + ended.id + " 1800003600\n"));
  EXPECT_EQ(Mode(session_file_), 0600u);

  // An ended session stays listed until it would have expired, and no longer.
  const AdminSession later = Started(sessions_, now_ + minutes(30));
  ASSERT_TRUE(sessions_.End(later, now_ + minutes(61)).ok());
  EXPECT_EQ(folder_.ReadBytes("admin-sessions").find(ended.id), std::string::npos);
  EXPECT_THAT(folder_.ReadBytes("admin-sessions"), HasSubstr("ended " + later.id + " "));
  // At 62 minutes the session would still have 28 to live, so it is the list that refuses it and
  // not the clock.
  EXPECT_FALSE(Found(sessions_, later.cookie, now_ + minutes(62)).has_value());
  EXPECT_TRUE(Found(sessions_, Started(sessions_, now_ + minutes(62)).cookie, now_ + minutes(62))
                  .has_value());
}

// Logouts on two hosts at once never lose one another: each takes the hosts' lock to
// change the file.
TEST_F(AdminSessionsTest, LogoutsAtOnceOnTwoHostsAreAllKept) {
  const AdminSessions other_host = Sessions();
  std::vector<AdminSession> sessions;
  for (int i = 0; i < 24; ++i) sessions.push_back(Started(sessions_, now_));
  std::vector<std::thread> logouts;
  // One string for each thread, all made before the first thread starts, so no two threads write
  // to the same one and the vector never moves its contents.
  std::vector<std::string> errors(sessions.size());
  for (size_t i = 0; i < sessions.size(); ++i) {
    // The index is copied into each thread, since the loop goes on changing it while the threads
    // run; the rest is shared by reference.
    logouts.emplace_back([&, i] {
      // Even sessions end on one host and odd ones on the other, 12 each, so logouts meet both
      // within a host and between the two.
      const AdminSessions& host = i % 2 == 0 ? sessions_ : other_host;
      if (Result<void> ended = host.End(sessions[i], now_); !ended) errors[i] = ended.error();
    });
  }
  // Every thread has to be finished before errors and the file are looked at.
  for (std::thread& logout : logouts) logout.join();
  for (size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[i], "");
    EXPECT_FALSE(Found(sessions_, sessions[i].cookie, now_).has_value());
    EXPECT_THAT(folder_.ReadBytes("admin-sessions"), HasSubstr("ended " + sessions[i].id));
  }
}

// A new epoch (what `vantiquery admin-password` writes) ends every session on every host,
// and so does the removal of the file; sessions started afterwards are good.
TEST_F(AdminSessionsTest, ANewEpochEndsEverySession) {
  const AdminSession first = Started(sessions_, now_);
  const AdminSessions other_host = Sessions();
  const AdminSession second = Started(other_host, now_);

  // Works on the file alone, with no AdminSessions object, so both hosts can notice the change
  // only by reading the file.
  AdminSessionFile file(session_file_);
  const Result<void> ended = file.EndAll();
  ASSERT_TRUE(ended.ok()) << ended.error();
  // The cast gives both pointers in the braces the same type: sessions_ is not const while
  // other_host is, and the list's type could not be deduced from a mixture.
  for (const AdminSessions* host : {static_cast<const AdminSessions*>(&sessions_), &other_host}) {
    EXPECT_FALSE(Found(*host, first.cookie, now_).has_value());
    EXPECT_FALSE(Found(*host, second.cookie, now_).has_value());
  }
  // Started by a host that was made under the old epoch, so it must take up the new one for the
  // other host to accept this cookie.
  const AdminSession after = Started(other_host, now_);
  EXPECT_TRUE(Found(sessions_, after.cookie, now_).has_value());

  ASSERT_TRUE(std::filesystem::remove(session_file_));
  // A missing file is a refusal and not an error, as Found checks; an empty file, in
  // ABrokenSessionFileAcceptsNoSession, is an error.
  EXPECT_FALSE(Found(sessions_, after.cookie, now_).has_value());
  EXPECT_FALSE(Found(other_host, after.cookie, now_).has_value());
}

// An ended session is never forgotten before it expires: a list that would grow past its
// bound gives way to a new epoch, which ends every session.
TEST_F(AdminSessionsTest, AFullListOfEndedSessionsStartsANewEpoch) {
  const AdminSession live = Started(sessions_, now_);
  const std::string contents = folder_.ReadBytes("admin-sessions");
  ASSERT_THAT(contents, StartsWith("vantiquery admin sessions 1\nepoch "));
  std::string full = contents;
  // Fills the list up to its bound by hand. Each id is the counter as 32 hexadecimal digits padded
  // with zeros, so 10 becomes 31 zeros and an "a"; the array has one place more for the
  // terminator.
  for (size_t i = 0; i < kMaxEndedAdminSessions; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032zx", i);
    full += "ended " + std::string(id) + " 1800003600\n";
  }
  folder_.WriteBytes("admin-sessions", full);
  // A list exactly at the bound is still a good file, and a session not on it is accepted.
  ASSERT_TRUE(Found(sessions_, live.cookie, now_).has_value());

  const AdminSession one_more = Started(sessions_, now_);
  // One entry more than the bound. All those listed expire an hour after now_, so none can be
  // dropped to make room.
  ASSERT_TRUE(sessions_.End(one_more, now_).ok());
  const std::string after = folder_.ReadBytes("admin-sessions");
  EXPECT_EQ(after.find("\nended "), std::string::npos) << after.substr(0, 200);
  // Cuts out 38 characters: the 6 of "epoch " and the 32 of its value.
  const auto epoch = [](const std::string& text) { return text.substr(text.find("epoch "), 38); };
  EXPECT_NE(epoch(after), epoch(contents));
  // This session was never logged out, but it ends with the old epoch.
  EXPECT_FALSE(Found(sessions_, live.cookie, now_).has_value());
  EXPECT_FALSE(Found(sessions_, one_more.cookie, now_).has_value());
}

// A session file that is not one accepts no session and says where it is wrong; a
// logout or a new password replaces it with a new epoch.
TEST_F(AdminSessionsTest, ABrokenSessionFileAcceptsNoSession) {
  const AdminSession session = Started(sessions_, now_);
  const std::string good = folder_.ReadBytes("admin-sessions");
  const std::string epoch_line = good.substr(good.find("epoch "), 6 + 32);
  const struct {
    const char* label;
    std::string contents;
    const char* error;
  } cases[] = {
      {"empty", "", "admin-sessions is empty"},
      {"another file", "[site]\nlisten = 1\n", "admin-sessions:1: not a file of admin sessions"},
      {"no epoch", "vantiquery admin sessions 1\n", "names no epoch"},
      {"a short epoch", "vantiquery admin sessions 1\nepoch 12ab\n", ":2: not an epoch"},
      {"two epochs", good + epoch_line + "\n", ":3: not an epoch"},
      {"an ended session without expiry", good + "ended " + std::string(32, 'a') + "\n",
       ":3: not an ended session"},
      {"an ended session of capitals", good + "ended " + std::string(32, 'A') + " 1\n",
       ":3: not an ended session"},
      {"a line of something else", good + "password hunter2\n", ":3: not a line of admin sessions"},
      {"too large", good + std::string(300 * 1024, '#'), "holds more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    folder_.WriteBytes("admin-sessions", c.contents);
    // Calls Find directly, because Found would record the error expected here as a failure.
    const Result<std::optional<AdminSession>> found = sessions_.Find(session.cookie, now_);
    ASSERT_FALSE(found.ok());
    EXPECT_THAT(found.error(), HasSubstr(session_file_));
    EXPECT_THAT(found.error(), HasSubstr(c.error));
    // The message gives the place of a bad line but not its text, which might be a secret put into
    // the wrong file.
    EXPECT_THAT(found.error(), Not(HasSubstr("hunter2")));
    // Starting fails as well, since a new session needs an epoch and this file gives none that can
    // be used.
    EXPECT_FALSE(sessions_.Start(now_).ok());
  }
  AdminSessionFile file(session_file_);
  // Replaces the contents of the last case, the oversized file, without having to understand them.
  // The old session stays refused, as its epoch is gone.
  ASSERT_TRUE(file.EndAll().ok());
  EXPECT_FALSE(Found(sessions_, session.cookie, now_).has_value());
  EXPECT_TRUE(Found(sessions_, Started(sessions_, now_).cookie, now_).has_value());
}

TEST(SiteKeyTest, MadeOnceOwnerOnlyAndReadBack) {
  const TestFolder folder;
  const std::string path = folder / "admin-session.key";
  const Result<SiteKey> made = LoadOrCreateSiteKey(path);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(Mode(path), 0600u);
  // The file holds the bare bytes of the key, with no encoding and no line end.
  EXPECT_EQ(folder.ReadBytes("admin-session.key").size(), made->size());
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"admin-session.key"});  // nothing left

  // The same call on the same path now reads the key instead of making one; a new key here would
  // make the site's earlier cookies useless.
  const Result<SiteKey> read = LoadOrCreateSiteKey(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, *made);

  const TestFolder other;
  const Result<SiteKey> another = LoadOrCreateSiteKey(other / "admin-session.key");
  ASSERT_TRUE(another.ok());
  EXPECT_NE(*another, *made);  // random
}

TEST(SiteKeyTest, RefusesAKeyOthersCanReadOrThatIsNotOne) {
  // The first three cases hold a key of the right length and fail on their mode alone; the last
  // two have a proper mode and the wrong length. Mode 0602 gives others no right to read, only to
  // write, and is refused with the same message.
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
    // Set explicitly, since the mode of a newly written file depends on the umask of the process.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const Result<SiteKey> result = LoadOrCreateSiteKey(path);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(c.error));
    EXPECT_THAT(result.error(), HasSubstr(path));
    // The message must not show the contents of the key file. An empty string would be found at
    // position 0 of any text, so the empty case looks for a character that no message holds.
    EXPECT_EQ(result.error().find(c.bytes.empty() ? "\x01" : c.bytes), std::string::npos);
  }

  const TestFolder folder;
  // The folders above the key are not created on the way; the call fails and names the path it was
  // given.
  const Result<SiteKey> missing_folder = LoadOrCreateSiteKey(folder / "no/such/key");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_THAT(missing_folder.error(), HasSubstr(folder / "no/such/key"));
}

}  // namespace
}  // namespace vantiquery
