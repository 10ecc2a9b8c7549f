// XPath 1.0 selections over an HTML page: how an engine profile in the selector mode cuts
// its result items. The page is parsed as an HTML parser that recovers from errors builds
// its tree, so that today's engine pages, never valid markup, select as a browser shows
// them.
//
// Thread-safety: a selector is safe to share between threads.

#ifndef VANTIQUERY_FRAME_HTML_SELECTOR_H_
#define VANTIQUERY_FRAME_HTML_SELECTOR_H_

#include <functional>
#include <string>
#include <string_view>

namespace vantiquery {

// The expressions of the selector mode: the result items from the document, and each
// field relative to an item. An empty expression selects nothing.
struct ItemSelectors {
  std::u16string item;
  std::u16string url;
  std::u16string title;
  std::u16string content;

  bool empty() const { return item.empty(); }
};

// What the field expressions gave for one item: the string value of the node or attribute
// each selects (of the first in document order, as XPath's string() gives it), or of the
// text, number or truth value it computes; "" for an empty expression or node set.
struct SelectedItem {
  std::u16string url;
  std::u16string title;
  std::u16string content;
};

class HtmlSelector {
 public:
  virtual ~HtmlSelector() = default;

  // Throws ScriptError 5 naming the field and the expression when an expression of
  // `selectors` is not XPath 1.0.
  virtual void Check(const ItemSelectors& selectors) const = 0;

  // Parses `page` and calls `on_item` for each node the item expression selects, in
  // document order, until it returns false. Throws ScriptError 5 when an expression is
  // not XPath 1.0 or the item expression gives no node set.
  virtual void ForEachItem(std::u16string_view page, const ItemSelectors& selectors,
                           const std::function<bool(const SelectedItem&)>& on_item) const = 0;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_HTML_SELECTOR_H_
