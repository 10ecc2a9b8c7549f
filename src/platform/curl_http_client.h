// The HTTP client on libcurl: one easy handle per exchange, released on every path.
//
// How the four time-outs a caller sets map onto libcurl, which has no separate send
// time-out:
//   resolve + connect  -> CURLOPT_CONNECTTIMEOUT_MS (name resolution and connecting;
//                         CURLOPT_QUICK_EXIT keeps a hung resolver thread from holding
//                         the call past it)
//   receive            -> the longest silence once connected: an idle timer in the
//                         progress callback ends the exchange when no byte has gone out
//                         or come in for that long (libcurl's own low-speed limit
//                         averages over its window and lets a server that went silent
//                         after a few bytes hold the call half as long again)
//   all four           -> an overall cap, CURLOPT_TIMEOUT_MS = resolve + connect + send +
//                         3 x receive, so that a server trickling a byte now and then
//                         cannot hold a page forever; or the total time-out, when one is
//                         set and less
// Only http and https are spoken, on the first address and on every redirect. No
// connection or cache survives an exchange, nor a cookie but in the jar a caller gives. A body
// larger than the configured cap fails the exchange (checked by libcurl against a declared length
// and again as bytes arrive, since a chunked body declares none); a body counts against the
// process's receiving budget, when it has one, for as long as the client holds it. An address
// holding a control character is not an address. With `public_destinations_only`, every address the
// client is about to connect to (after resolution, and for each connection a redirect opens) must
// be public (destination_policy.h); a refused one fails the exchange before any byte is sent.
//
// Thread-safety: one client, one thread; clients on different threads share nothing.

#ifndef VANTIQUERY_SRC_PLATFORM_CURL_HTTP_CLIENT_H_
#define VANTIQUERY_SRC_PLATFORM_CURL_HTTP_CLIENT_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/frame/web_services.h"
#include "src/platform/cookie_jar.h"
#include "src/platform/receiving_budget.h"

namespace vantiquery {

struct HttpClientSettings {
  // The largest response body accepted.
  size_t max_body_bytes = 32u << 20;
  // Shared by the clients of a process: a body that would take it past its budget fails
  // the exchange with error 7 (out of memory). None: no budget beyond max_body_bytes.
  std::shared_ptr<ReceivingBudget> budget;
  std::string user_agent = "Mozilla/5.0 (compatible; Vantiquery/1.0)";
  // Connect only to public addresses. Off by default: the host turns it on for the pages
  // that fetch an address taken from the request.
  bool public_destinations_only = false;
  // Told why a destination was refused ("http://10.0.0.1/: 10.0.0.1 is a private
  // address"), for the host's log; may be empty.
  std::function<void(const std::string&)> on_refused_destination;

  // How the connection leaves the host (an engine's route): bound to this local address
  // ("": the system's choice), or through this proxy ("scheme://host:port"; "": none) with
  // its login (a secret: in no message). A proxy is the operator's own and may be on any
  // address; with `public_destinations_only`, the addresses asked for through it must be
  // public. A source address that cannot be bound, or a proxy that fails or refuses the
  // login, fails the exchange with a ScriptError of the kind kRouteFault.
  std::string source_address;
  std::string proxy;
  std::string proxy_user;
  std::string proxy_password;
  // Sent with every request, unless the caller sets a header of the same name:
  // Accept-Language (when not empty), then these.
  std::string accept_language;
  std::vector<std::pair<std::string, std::string>> headers;
  // When given, the cookies the servers set are kept there and sent back.
  std::shared_ptr<CookieJar> cookies;
};

// A client that reports `class_name` as the name it was created by.
std::shared_ptr<HttpClient> MakeCurlHttpClient(const HttpClientSettings& settings,
                                               std::u16string class_name);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_CURL_HTTP_CLIENT_H_
