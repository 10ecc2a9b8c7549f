// An HTTP client that tells the host how its exchange went.
//
// The host gives a harvest page clients that wrap the platform's client: each Send is
// passed on unchanged and its outcome (status, or the error it raised, and how long it
// took) is reported to the page's observer, so that the engine's health can be judged on
// what actually happened on the wire.
//
// Thread-safety: one client, one thread, as the client it wraps.

#ifndef VANTIQUERY_HOST_ENGINES_OBSERVED_HTTP_CLIENT_H_
#define VANTIQUERY_HOST_ENGINES_OBSERVED_HTTP_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/frame/web_services.h"

namespace vantiquery {

struct HttpExchange {
  std::u16string url;             // as opened
  std::optional<int32_t> status;  // the status of a completed exchange
  size_t bytes = 0;               // the body's size
  std::u16string content_type;    // the response's Content-Type, when it had one
  std::string body;               // the body, when the observer asked to keep it
  int32_t error_number = 0;       // the error Send raised, when it did
  std::string error;              // its description
  bool route_fault = false;       // the error was the way out's (a proxy, a source address)
  std::chrono::milliseconds duration{0};
  // The addresses of the exchange: the one opened, then each a redirect led to.
  std::vector<std::u16string> visited;
  std::u16string retry_after;  // the response's Retry-After, when it had one
};

using HttpExchangeObserver = std::function<void(const HttpExchange& exchange)>;

// `client` with every Send reported to `observer`.
// `keep_body`: each exchange carries a copy of the body (a page that shows what it
// fetched); otherwise none, so that an observer costs no page's memory.
std::shared_ptr<HttpClient> ObserveHttpClient(std::shared_ptr<HttpClient> client,
                                              HttpExchangeObserver observer,
                                              bool keep_body = false);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENGINES_OBSERVED_HTTP_CLIENT_H_
