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
#include <string>
#include <string_view>

#include "src/frame/html_selector.h"

namespace vantiquery {

std::shared_ptr<const HtmlSelector> MakeLibxml2HtmlSelector();

// How a page is given to the parser. The parser reads the text of script and style
// elements a character at a time; the selector gives it the page with that text set
// aside and puts the text back into the tree, or, when it is not sure the parser would
// read the rest of the page the same way without it, the page whole. The trees are the
// same.
enum class HtmlReading { kRawTextAside, kWhole };

// The tree the parser builds from `page`, a line a node (its depth, kind, name,
// attributes and text), and whether the page's script and style texts were set aside:
// for the tests that hold both readings to the same tree.
struct HtmlTreeOutline {
  std::string text;
  bool raw_text_aside = false;
};
HtmlTreeOutline OutlineHtmlTree(std::u16string_view page, HtmlReading reading);

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_LIBXML2_HTML_H_
