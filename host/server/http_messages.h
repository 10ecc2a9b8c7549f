// Between Beast's messages and the server's own HttpRequest and HttpResponse (private to
// host/server): what a request head must hold to be answered, the request a handler gets,
// and the head of the response the server writes.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_HOST_SERVER_HTTP_MESSAGES_H_
#define VANTIQUERY_HOST_SERVER_HTTP_MESSAGES_H_

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

#include "host/server/http_rules.h"
#include "host/server/http_types.h"
#include "host/server/time_format.h"

namespace vantiquery {

inline constexpr std::string_view kServerName = "Vantiquery";

// Whether a parsed request head can be answered: its target is a path, an HTTP/1.1
// request has exactly one Host (RFC 9112, 3.2) and an HTTP/1.0 one at most one, and its
// only transfer coding is chunked (with any other the body's end is unknown).
bool HeadIsAnswerable(const boost::beast::http::request_header<>& head, bool chunked);

// The handler's request made of a whole parsed message; its body is moved out.
HttpRequest TakeHttpRequest(boost::beast::http::request<boost::beast::http::string_body>& message,
                            const std::string& remote_address);

// Gives `message` the status, the handler's headers (those the server writes itself are
// left out), and the server's own: Server, Date and the connection's keep-alive.
template <class Body>
void SetResponseHead(boost::beast::http::response<Body>& message, const HttpResponse& response,
                     unsigned version, bool keep_alive) {
  namespace http = boost::beast::http;
  message.version(version);
  message.result(static_cast<unsigned>(response.status));
  message.reason(ReasonPhrase(response.status));
  for (const auto& [name, value] : response.headers) {
    if (!IsServerOwnedHeader(name)) message.insert(name, value);
  }
  message.set(http::field::server, kServerName);
  message.set(http::field::date, HttpDateNow());
  message.keep_alive(keep_alive);
}

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_HTTP_MESSAGES_H_
