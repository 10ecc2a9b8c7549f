// AccessLogEntry: what the HTTP layer knows of one answered request, and its line in the
// Combined Log Format that web servers write and log tools read:
//
//   127.0.0.1 - - [10/Oct/2024:13:55:36 +0000] "GET /search.asp?keyword=a HTTP/1.1" 200 1150
//   "http://example.com/" "Mozilla/5.0"
//
// The request line is logged as received. No other request header than Referer and
// User-Agent is kept (never Cookie or Authorization), so a log holds no session or
// password; the site keeps secrets out of its URLs.
//
// Thread-safety: values and a pure function.

#ifndef VANTIQUERY_HOST_SERVER_ACCESS_LOG_H_
#define VANTIQUERY_HOST_SERVER_ACCESS_LOG_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace vantiquery {

struct AccessLogEntry {
  std::string remote_address;                  // "127.0.0.1"
  std::chrono::system_clock::time_point time;  // when the request head had arrived
  std::string request_line;  // "GET /a?b HTTP/1.1"; "" when no request line could be read
  int status = 0;
  uint64_t body_bytes = 0;                // bytes of body sent (0 for HEAD)
  std::string referer;                    // "" when the request had none
  std::string user_agent;                 // "" when the request had none
  std::chrono::microseconds duration{0};  // from the head's arrival to the response sent
};

// The entry's Combined Log Format line, without a line end. The time is written in UTC
// ("+0000"). Request line, referer and user agent are quoted with `"` and `\` escaped
// as `\"` and `\\`, and every control byte or byte above 0x7E as `\xhh`, so a line
// cannot be split or forged by what a client sends; an empty one is written "-", as are
// zero body bytes.
std::string FormatCombinedLogLine(const AccessLogEntry& entry);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_ACCESS_LOG_H_
