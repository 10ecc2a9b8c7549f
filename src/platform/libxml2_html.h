// The HTML selector on libxml2: its HTML parser, which recovers from broken markup as
// browsers do, and its XPath 1.0 engine.
//
// The page is given to the parser as UTF-8 with the charset it declares ignored: the page
// was decoded before. The parser reaches no network and
// reports nothing; the tree it builds is freed when the call ends.
//
// Thread-safety: the selector is safe to share between threads; each call parses its own
// tree and compiles its own expressions. At most as many pages are parsed at once as the
// machine has cores (a tree takes several times its page's size): other calls wait.

#ifndef VANTIQUERY_PLATFORM_LIBXML2_HTML_H_
#define VANTIQUERY_PLATFORM_LIBXML2_HTML_H_

#include <memory>

#include "src/frame/html_selector.h"

namespace vantiquery {

std::shared_ptr<const HtmlSelector> MakeLibxml2HtmlSelector();

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_LIBXML2_HTML_H_
