/*
 * Applies the header rules by plain scans over string views, without changing their input.
 * CheckResponse runs the name and value tests over a handler's headers and stops at the first
 * fault, while ReasonResponse builds its body from ReasonPhrase.
 */
#include "host/server/http_rules.h"

// Beast's status names need the stream declarations it does not include itself.
#include <ostream>

#include <boost/beast/http/status.hpp>

namespace vantiquery {

bool ListsToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    // The rest after the comma is kept for the next round; without a comma it becomes empty, which
    // ends the loop. "gzip, chunked" gives "gzip", then " chunked", trimmed before comparing.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (HeaderTextEquals(item, token)) return true;
  }
  return false;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Ranges are compared directly, so the result does not depend on the locale and bytes outside
    // ASCII fail.
    if (!alphanumeric && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool IsFieldValue(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; a view made from the literal alone would end
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsServerOwnedHeader(std::string_view name) {
  for (const std::string_view owned :
       {"Date", "Server", "Content-Length", "Connection", "Transfer-Encoding", "Keep-Alive"}) {
    if (HeaderTextEquals(name, owned)) return true;
  }
  return false;
}

std::string_view ReasonPhrase(int status) {
  namespace http = boost::beast::http;
  const std::string_view reason = http::obsolete_reason(static_cast<http::status>(status));
  // Beast names the statuses it does not know "<unknown-status>".
  return reason.empty() || reason.front() == '<' ? std::string_view("Status") : reason;
}

HttpResponse ReasonResponse(int status) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.body = std::string(ReasonPhrase(status)) + "\n";
  return response;
}

Result<void> CheckResponse(const HttpResponse& response) {
  // Interim 1xx statuses are refused too, since a handler's response is the final one.
  if (response.status < 200 || response.status > 599) {
    return Failure("status " + std::to_string(response.status) + " is outside 200-599");
  }
  for (const auto& [name, value] : response.headers) {
    // The name is tested first, so the message about a bad value only ever quotes a valid token.
    if (!IsToken(name)) return Failure("header name \"" + name + "\" is not an HTTP token");
    if (!IsFieldValue(value)) return Failure("header " + name + " holds CR, LF or NUL");
  }
  return {};
}

}  // namespace vantiquery
