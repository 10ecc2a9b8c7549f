// The rules of HTTP/1.1's header fields that the server applies, on plain strings so that
// they are tested without a socket: token lists, what a field name and value may hold,
// the headers the server writes itself, reason phrases and whether a handler's response
// can be sent as it is.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_HOST_SERVER_HTTP_RULES_H_
#define VANTIQUERY_HOST_SERVER_HTTP_RULES_H_

#include <string>
#include <string_view>

#include "host/server/http_types.h"
#include "src/frame/result.h"

namespace vantiquery {

// Whether a comma-separated header value lists `token` (ASCII case and the spaces and
// tabs around each item ignored): "keep-alive, Upgrade" lists "upgrade".
bool ListsToken(std::string_view value, std::string_view token);

// Whether `text` is an RFC 9110 token (a field name, a method): one or more of the
// letters, digits and "!#$%&'*+-.^_`|~".
bool IsToken(std::string_view text);

// Whether `text` can stand as a field value: no CR, LF or NUL, which would split a header.
bool IsFieldValue(std::string_view text);

// Whether the server writes the header `name` itself (Date, Server, Content-Length,
// Connection, Transfer-Encoding, Keep-Alive), so a handler's own is ignored.
bool IsServerOwnedHeader(std::string_view name);

// The reason phrase of a status ("Not Found"); "Status" for one HTTP does not name.
std::string_view ReasonPhrase(int status);

// A short text/plain answer of `status`: its reason phrase.
HttpResponse ReasonResponse(int status);

// Whether a handler's response can be sent as it is: its status is 200-599, every header
// name is a token and no value holds CR, LF or NUL. Fails saying which is not.
Result<void> CheckResponse(const HttpResponse& response);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_HTTP_RULES_H_
