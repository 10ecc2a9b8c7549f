// The answers the site's pages give, with the headers every one of them sends.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_HOST_PAGES_HTTP_ANSWERS_H_
#define VANTIQUERY_HOST_PAGES_HTTP_ANSWERS_H_

#include <string>
#include <string_view>

#include "host/server/http_types.h"
#include "host/site/site_page.h"

namespace vantiquery {

// An HTML answer: `bytes` in `code_page`, not to be stored by caches.
HttpResponse HtmlResponse(int status, std::string bytes, int code_page);
// The page's response as the HTML answer.
HttpResponse HtmlResponse(int status, const PageResponse& response);
HttpResponse TextResponse(int status, std::string_view text);
HttpResponse JsonResponse(int status, std::string json);
HttpResponse JavascriptResponse(std::string bytes, int code_page);
// A redirect to `location` (a path of this site) after a form POST: 303 See Other.
HttpResponse SeeOther(std::string location);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_HTTP_ANSWERS_H_
