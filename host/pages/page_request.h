// A request as the site's pages read it: its query string and (for a form POST) its body,
// decoded in the site's code page, and its cookies.
//
// Thread-safety: a value, used by the one thread answering the request.

#ifndef VANTIQUERY_HOST_PAGES_PAGE_REQUEST_H_
#define VANTIQUERY_HOST_PAGES_PAGE_REQUEST_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/encoding/query_string.h"
#include "host/server/http_types.h"

namespace vantiquery {

struct PageRequest {
  PageRequest(const HttpRequest& request, int code_page);

  const HttpRequest& http;
  QueryParameters query;
  QueryParameters form;
  std::optional<std::string> Cookie(std::string_view name) const;
};

// The longest keyword the pages take, in UTF-16 code units: longer ones are answered 400
// (a keyword is cut to 50 code characters for its files anyway, and every word of it
// costs a pass over a snapshot).
inline constexpr size_t kMaxKeywordLength = 200;

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_PAGE_REQUEST_H_
