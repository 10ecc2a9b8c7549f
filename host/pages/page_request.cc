/*
 * Decodes the query string, and the body of a form POST, once at construction; cookies are looked
 * up on each call.
 */
#include "host/pages/page_request.h"

namespace vantiquery {

PageRequest::PageRequest(const HttpRequest& request, int code_page)
    : http(request), query(ParseQuery(request.query, code_page)) {
  const std::optional<std::string_view> type = request.Header("Content-Type");
  // Any other request leaves form as it was default-constructed.
  if (request.method == "POST" && type && type->starts_with("application/x-www-form-urlencoded")) {
    form = ParseQuery(request.body, code_page);
  }
}

std::optional<std::string> PageRequest::Cookie(std::string_view name) const {
  const std::optional<std::string_view> header = http.Header("Cookie");
  if (!header) return std::nullopt;
  return CookieValue(*header, name);
}

}  // namespace vantiquery
