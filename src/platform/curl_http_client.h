// The HTTP client on libcurl: one easy handle per exchange, released on every path.
//
// How the four time-outs a caller sets map onto libcurl, which has no separate send
// time-out:
//   resolve + connect  -> CURLOPT_CONNECTTIMEOUT_MS (name resolution and connecting;
//                         CURLOPT_QUICK_EXIT keeps a hung resolver thread from holding
//                         the call past it)
//   receive            -> the longest silence while the request goes out and the response
//                         comes in: CURLOPT_LOW_SPEED_LIMIT 1 byte/s for
//                         CURLOPT_LOW_SPEED_TIME = receive rounded up to whole seconds
//   all four           -> an overall cap, CURLOPT_TIMEOUT_MS = resolve + connect + send +
//                         3 x receive, so that a server trickling a byte now and then
//                         cannot hold a page forever
// Only http and https are spoken, on the first address and on every redirect. No cookie,
// connection or cache survives an exchange. A body larger than the configured cap fails
// the exchange (checked by libcurl against a declared length and again as bytes arrive,
// since a chunked body declares none).
//
// Thread-safety: one client, one thread; clients on different threads share nothing.

#ifndef VANTIQUERY_SRC_PLATFORM_CURL_HTTP_CLIENT_H_
#define VANTIQUERY_SRC_PLATFORM_CURL_HTTP_CLIENT_H_

#include <cstddef>
#include <memory>
#include <string>

#include "src/frame/web_services.h"

namespace vantiquery {

struct HttpClientSettings {
  // The largest response body accepted.
  size_t max_body_bytes = 32u << 20;
  std::string user_agent = "Mozilla/5.0 (compatible; Vantiquery/1.0)";
};

// A client that reports `class_name` as the name it was created by.
std::shared_ptr<HttpClient> MakeCurlHttpClient(const HttpClientSettings& settings,
                                               std::u16string class_name);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_CURL_HTTP_CLIENT_H_
