// What the site's pages share: the request as a page reads it, the answers they give, and
// the frame of their HTML.
//
// Every text a page puts into HTML passes through EscapeHtml where it lands; what the
// library writes into a page is its own output and goes out as it is.
//
// Thread-safety: pure functions and values.

#ifndef VANTIQUERY_HOST_PAGES_PAGE_KIT_H_
#define VANTIQUERY_HOST_PAGES_PAGE_KIT_H_

#include <optional>
#include <string>
#include <string_view>

#include "host/page.h"
#include "host/query_string.h"
#include "host/server/http_types.h"

namespace vantiquery {

// A request as the pages read it: its query string and (for a form POST) its body,
// decoded in the site's code page.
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

// The charset label of a code page for Content-Type and <meta>: "gbk" or "utf-8".
const char* CharsetLabel(int code_page);

// An HTML answer: `bytes` in `code_page`, with the headers every page of the site sends.
HttpResponse HtmlResponse(int status, std::string bytes, int code_page);
// The page's response as the HTML answer.
HttpResponse HtmlResponse(int status, const PageResponse& response);
HttpResponse TextResponse(int status, std::string_view text);
HttpResponse JsonResponse(int status, std::string json);
HttpResponse JavascriptResponse(std::string bytes, int code_page);
// A redirect to `location` (a path of this site) after a form POST: 303 See Other.
HttpResponse SeeOther(std::string location);

// The beginning of a page of the site up to its main content: the <head> with `title`
// and `extra_head`, and the header with the search box holding `keyword`.
std::u16string PageHead(std::u16string_view title, int code_page, std::u16string_view keyword,
                        std::u16string_view extra_head = u"");
// The end of a page: after the main content, the scripts in `scripts`, the footer.
std::u16string PageTail(std::u16string_view scripts = u"");

// A whole page holding `message` (text, escaped here) under the heading `heading`.
HttpResponse MessagePage(int status, std::u16string_view heading, std::u16string_view message,
                         int code_page);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_PAGE_KIT_H_
