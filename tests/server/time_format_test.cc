/*
 * Checks the HTTP date, access-log and local-time texts, and the reading of dates and Retry-After
 * values, against fixed instants given as seconds since the epoch. Only the local form depends on
 * the process-wide TZ, so the first test changes that variable, calls tzset after each change and
 * puts the old value back at its end.
 */
#include "host/server/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantiquery {
namespace {

WallClock::time_point At(long long seconds) {
  return WallClock::time_point(std::chrono::seconds(seconds));
}

TEST(TimeFormatTest, TheHostsThreeForms) {
  // The same instants in the three forms, the local one in UTC for the test.
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the storage that getenv pointed to; afterwards
  // `saved` is only compared with null.
  const std::string saved_zone = saved != nullptr ? saved : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const struct {
    long long seconds;
    const char* http;
    const char* common_log;
    const char* local;
  } cases[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT", "[06/Nov/1994:08:49:37 +0000]",
       "1994-11-06 08:49:37"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT", "[01/Jan/1970:00:00:00 +0000]", "1970-01-01 00:00:00"},
      {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT", "[31/Dec/2026:23:59:59 +0000]",
       "2026-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.http);
    // EXPECT rather than ASSERT: a fatal failure would return before TZ is restored.
    EXPECT_EQ(HttpDateText(At(c.seconds)), c.http);
    EXPECT_EQ(CommonLogTimeText(At(c.seconds)), c.common_log);
    EXPECT_EQ(LocalTimeText(At(c.seconds)), c.local);
    EXPECT_EQ(ParseHttpDate(c.http), At(c.seconds));  // read back, as a Retry-After is
  }
  ::setenv("TZ", "CST-8", 1);  // eight hours east, without the zone database
  ::tzset();
  EXPECT_EQ(LocalTimeText(At(0)), "1970-01-01 08:00:00");
  // An unset TZ means the system's default zone, an empty one UTC, so the two are restored
  // differently.
  if (saved != nullptr) {
    ::setenv("TZ", saved_zone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(TimeFormatTest, OnlyAnHttpDateIsReadAsOne) {
  for (const char* text : {"", "120", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                           "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Xyz 1994 08:49:37 GMT",
                           "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:49:37 GMT",
                           "Sun, 06 Nov 19x4 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT "}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseHttpDate(text).has_value());
  }
}

TEST(TimeFormatTest, RetryAfterInSecondsOrAsADate) {
  const WallClock::time_point now = At(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  // Dates count from `now`: 08:51:37 less 08:49:37 is 120. Of a repeated value the first counts,
  // though a date holds a comma itself; too many digits saturate, and unreadable text gives 0.
  const struct {
    const char* value;
    long long seconds;
  } cases[] = {
      {"120", 120},
      {" 120 ", 120},
      {"120, 120", 120},
      {"0", 0},
      {"99999999999999999999999", std::chrono::seconds::max().count()},
      {"Sun, 06 Nov 1994 08:51:37 GMT", 120},
      {"Sun, 06 Nov 1994 08:51:37 GMT, Sun, 06 Nov 1994 09:51:37 GMT", 120},
      {"Sun, 06 Nov 1994 08:40:00 GMT", 0},  // past
      {"", 0},
      {"-5", 0},
      {"soon", 0},
      {"1.5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RetryAfterSeconds(c.value, now).count(), c.seconds);
  }
}

}  // namespace
}  // namespace vantiquery
