// The frame every page of the site shares: the <head> with the page's title, the site's
// stylesheet and its OpenSearch description (so that browsers offer the site as a search
// engine), a skip link to the page's content, the header with the search box, the <main>
// (id "main") that holds the page's own content, and the footer with the links to the
// statistics, the preferences and the administration. The pages made per request and the
// site's static pages (index.html, search.html, ...) are framed by the same code, so they
// cannot drift apart.
//
// A static page of the site states its frame at its top, in a comment the host reads and
// replaces by the frame when it loads the page:
//
//   <!--frame
//   title: 搜索结果 - Vantiquery
//   body: data-index="{{index}}"
//   script: /js/results.js
//   -->
//   ...the page's own content, the inside of <main>...
//
// Keys: `title` (text), `header` ("search", the default, or "none"), `body` and `main`
// (attributes of those elements, as written), `head` (a line of markup for the <head>) and
// `script` (a script's address; both may repeat). A page without such a comment is a whole
// page of its own and is left as it is.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_HOST_PAGES_PAGE_FRAME_H_
#define VANTIQUERY_HOST_PAGES_PAGE_FRAME_H_

#include <string>
#include <string_view>

#include "host/pages/html.h"
#include "host/server/http_types.h"
#include "src/frame/result.h"

namespace vantiquery {

struct PageFrame {
  std::u16string title;
  std::u16string keyword;     // what the header's search box holds
  bool search_header = true;  // false: no header (the home page has its own search box)
  Html head;                  // more of the <head>
  Html body_attributes;       // ` class="home"`, with the space before
  Html main_attributes;
};

// The beginning of a page, up to and including <main>.
Html PageStart(const PageFrame& frame, int code_page);
// The end of a page: </main>, then `scripts`, then the footer.
Html PageEnd(const Html& scripts = Html());

// A whole page holding `message` (text, escaped) under the heading `heading`.
HttpResponse MessagePage(int status, std::u16string_view heading, std::u16string_view message,
                         int code_page);

// A static page in its frame, when it states one (see above); otherwise the page as it
// is. Fails, naming the line, on an unknown key or a comment that does not end.
Result<std::u16string> FrameStaticPage(std::u16string_view page, int code_page);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_PAGE_FRAME_H_
