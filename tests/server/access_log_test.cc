/*
 * Pins down the exact text FormatCombinedLogLine makes of an AccessLogEntry by comparing whole
 * lines, so a change in field order, quoting or spacing shows up. One test formats a fully filled
 * entry, the other a table of entries with empty fields or bytes that need escaping. Both use the
 * same fixed time.
 */
#include "host/server/access_log.h"

#include <gtest/gtest.h>

namespace vantiquery {
namespace {

// 2024-10-10 13:55:36 UTC.
constexpr std::chrono::system_clock::time_point kTime{std::chrono::seconds(1728568536)};

TEST(AccessLogTest, WritesTheCombinedLogFormat) {
  AccessLogEntry entry;
  entry.remote_address = "127.0.0.1";
  entry.time = kTime;
  entry.request_line = "GET /search.asp?keyword=%D6%D0 HTTP/1.1";
  entry.status = 200;
  entry.body_bytes = 1150;
  entry.referer = "http://example.com/";
  entry.user_agent = "Mozilla/5.0 (X11; Linux x86_64)";
  EXPECT_EQ(FormatCombinedLogLine(entry),
            "127.0.0.1 - - [10/Oct/2024:13:55:36 +0000] \"GET /search.asp?keyword=%D6%D0 "
            "HTTP/1.1\" 200 1150 \"http://example.com/\" \"Mozilla/5.0 (X11; Linux x86_64)\"");
}

TEST(AccessLogTest, MarksWhatIsMissingAndEscapesWhatClientsSend) {
  struct Case {
    const char* name;
    std::string request_line;
    uint64_t body_bytes;
    std::string user_agent;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing known", "", 0, "", "\"-\" 400 - \"-\" \"-\""},
      {"quote and backslash", "GET / HTTP/1.1", 5, "a\"b\\c",
       "\"GET / HTTP/1.1\" 400 5 \"-\" \"a\\\"b\\\\c\""},
      {"control and high bytes", "GET / HTTP/1.1", 5, "x\ny\t\x7f\xe4\xb8\xad",
       "\"GET / HTTP/1.1\" 400 5 \"-\" \"x\\x0ay\\x09\\x7f\\xe4\\xb8\\xad\""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The referer stays unset, so the expected texts have "-" in its place. A body of 0 bytes is
    // written as a bare -, not as 0, and a newline in the user agent as \x0a.
    AccessLogEntry entry;
    entry.remote_address = "::1";
    entry.time = kTime;
    entry.request_line = test.request_line;
    entry.status = 400;
    entry.body_bytes = test.body_bytes;
    entry.user_agent = test.user_agent;
    EXPECT_EQ(FormatCombinedLogLine(entry),
              "::1 - - [10/Oct/2024:13:55:36 +0000] " + test.expected);
  }
}

}  // namespace
}  // namespace vantiquery
