// HttpRequest and HttpResponse: one request as the HTTP layer received it, and the answer
// a handler gives for it.
//
// The request holds the bytes as they arrived: the target, path and query are not
// percent-decoded (the site decodes them in its own code page), header names keep their
// case and order. The server has already applied its limits (header and body size) and
// accepted only GET, HEAD and POST.
//
// Thread-safety: values.

#ifndef VANTIQUERY_HOST_SERVER_HTTP_TYPES_H_
#define VANTIQUERY_HOST_SERVER_HTTP_TYPES_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantiquery {

// Whether two header names or tokens are equal, ignoring the case of A-Z (as HTTP
// compares them).
bool HeaderTextEquals(std::string_view a, std::string_view b);

struct HttpRequest {
  std::string method;  // "GET", "HEAD" or "POST"
  std::string target;  // as sent: the path and the query; always begins with "/"
  std::string path;    // the target before "?", undecoded
  std::string query;   // the target after the first "?", undecoded; "" when there is none
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;                                          // at most the server's body limit
  std::string remote_address;                                // the peer's address, "127.0.0.1"
  int http_minor = 1;                                        // 0 for HTTP/1.0, 1 for HTTP/1.1
  // Set by the server: the handler runs where it may wait (the waiting pool), not on an
  // I/O thread.
  bool may_wait = false;

  // The value of the first header named `name` (ASCII case ignored); nothing when absent.
  std::optional<std::string_view> Header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;  // 200-599; anything else is answered as a server fault (500)
  // Content-Type, Location, Set-Cookie... The server writes Date, Server, Content-Length
  // and Connection itself and ignores those names here, except that "Connection: close"
  // closes the connection after this response. A name that is not an HTTP token or a value
  // holding CR, LF or NUL makes the response a server fault (500): no header can be split.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set and `body` is empty: the bytes of this file are the body (static files). A
  // file that does not exist is answered 404, one that cannot be read 500.
  std::string file_path;
  // From a handler on an I/O thread (a request whose `may_wait` is false): no answer yet.
  // The server calls this on the waiting pool, where it may wait, for the answer: it goes
  // on from where the handler stopped, which had changed nothing it cannot take up again.
  std::function<HttpResponse()> continue_where_it_may_wait;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_HTTP_TYPES_H_
