// The times the host writes: in HTTP headers, in the access log, in the error log and on
// its pages. Each takes the time point to write, so that it is tested on fixed times.
// Day and month names come from tables, never from the process's locale.
//
// Thread-safety: pure functions (LocalTimeText reads the time zone the process has).

#ifndef VANTIQUERY_HOST_SERVER_TIME_FORMAT_H_
#define VANTIQUERY_HOST_SERVER_TIME_FORMAT_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantiquery {

using WallClock = std::chrono::system_clock;

// RFC 9110's HTTP date, in UTC: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDateText(WallClock::time_point time);

// The time an HTTP date in that form names (a Retry-After, say); nothing for any other
// text, the obsolete forms included.
std::optional<WallClock::time_point> ParseHttpDate(std::string_view text);

// How long a Retry-After header's `value` asks to wait at `now`: its seconds, or the time
// to its HTTP date (0 for one past); of a value repeated ("120, 120"), the first. 0 for
// anything else. A number of more digits than fit is the longest wait there is.
std::chrono::seconds RetryAfterSeconds(std::string_view value, WallClock::time_point now);

// HttpDateText of the current time, made once a second per thread (for every answer's
// Date header). Valid until the thread's next call.
std::string_view HttpDateNow();

// The Combined Log Format's time, in UTC: "[10/Oct/2024:13:55:36 +0000]".
std::string CommonLogTimeText(WallClock::time_point time);

// The local time for the error log and the operator's pages: "2026-12-17 13:05:09".
std::string LocalTimeText(WallClock::time_point time);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_TIME_FORMAT_H_
