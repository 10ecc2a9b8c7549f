#include "src/platform/libxml2_html.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr char kWhere[] = "HtmlSelector";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ExpressionFree {
  void operator()(xmlXPathCompExpr* expression) const { xmlXPathFreeCompExpr(expression); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct TextFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using Context = std::unique_ptr<xmlXPathContext, ContextFree>;
using Expression = std::unique_ptr<xmlXPathCompExpr, ExpressionFree>;
using Object = std::unique_ptr<xmlXPathObject, ObjectFree>;
using Text = std::unique_ptr<xmlChar, TextFree>;

// The last message libxml2 reported on this thread, for the error that names it. Set as
// the thread's handler at the start of each call, so nothing goes to the standard error.
thread_local std::string last_message;

void KeepMessage(void*, xmlErrorPtr error) {
  if (error != nullptr && error->message != nullptr) {
    last_message = error->message;
    while (!last_message.empty() && (last_message.back() == '\n' || last_message.back() == ' ')) {
      last_message.pop_back();
    }
  }
}

void IgnoreMessage(void*, const char*, ...) {}

// Takes this thread's messages; libxml2 itself is set up once, before any thread uses it.
void PrepareThread() {
  static std::once_flag initialized;
  std::call_once(initialized, [] { xmlInitParser(); });
  xmlSetStructuredErrorFunc(nullptr, KeepMessage);
  xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
  last_message.clear();
}

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

// One of the parses that may run at once: as many as the machine has cores. A page's tree
// takes several times the page's size, and more parses at once than cores would not end
// sooner; the others wait for a slot.
class ParseSlot {
 public:
  ParseSlot() { Slots().acquire(); }
  ~ParseSlot() { Slots().release(); }
  ParseSlot(const ParseSlot&) = delete;
  ParseSlot& operator=(const ParseSlot&) = delete;

 private:
  static constexpr ptrdiff_t kMostSlots = 64;
  static std::counting_semaphore<kMostSlots>& Slots() {
    static std::counting_semaphore<kMostSlots> slots(std::clamp<ptrdiff_t>(
        static_cast<ptrdiff_t>(std::thread::hardware_concurrency()), 1, kMostSlots));
    return slots;
  }
};

const xmlChar* Chars(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

// The expression of field `field`, compiled; nothing for an empty one.
Expression Compile(const char* field, std::u16string_view expression) {
  if (expression.empty()) return nullptr;
  const std::string text = Utf8(expression);
  Expression compiled(xmlXPathCompile(Chars(text)));
  if (compiled == nullptr) {
    throw MakeError(kInvalidProcedureCall, kWhere,
                    std::string("the ") + field + " expression \"" + text + "\" is not XPath 1.0" +
                        (last_message.empty() ? "" : " (" + last_message + ")"));
  }
  return compiled;
}

struct CompiledSelectors {
  Expression item;
  Expression url;
  Expression title;
  Expression content;
};

CompiledSelectors CompileAll(const ItemSelectors& selectors) {
  return {Compile("item", selectors.item), Compile("url", selectors.url),
          Compile("title", selectors.title), Compile("content", selectors.content)};
}

// The string value of `expression` evaluated at `node`, as XPath's string() gives it.
std::u16string StringValue(xmlXPathContext* context, xmlXPathCompExpr* expression, xmlNode* node) {
  if (expression == nullptr) return {};
  context->node = node;
  Object result(xmlXPathCompiledEval(expression, context));
  if (result == nullptr) return {};  // an evaluation error (a function that does not exist)
  Text text(xmlXPathCastToString(result.get()));
  if (text == nullptr) return {};
  return Utf8ToUtf16(reinterpret_cast<const char*>(text.get()));
}

class Libxml2HtmlSelector final : public HtmlSelector {
 public:
  void Check(const ItemSelectors& selectors) const override {
    PrepareThread();
    CompileAll(selectors);
  }

  void ForEachItem(std::u16string_view page, const ItemSelectors& selectors,
                   const std::function<bool(const SelectedItem&)>& on_item) const override {
    PrepareThread();
    const CompiledSelectors compiled = CompileAll(selectors);
    if (compiled.item == nullptr) return;
    const std::string bytes = Utf8(page);
    const ParseSlot slot;
    // The page's own charset declarations are ignored: it is UTF-8 by now.
    Doc doc(htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                           HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                               HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC));
    if (doc == nullptr) return;  // nothing the parser could read: no items
    Context context(xmlXPathNewContext(doc.get()));
    if (context == nullptr) throw MakeError(kOutOfMemory, kWhere, "no memory for XPath");
    context->node = xmlDocGetRootElement(doc.get());
    Object items(xmlXPathCompiledEval(compiled.item.get(), context.get()));
    if (items == nullptr || items->type != XPATH_NODESET) {
      throw MakeError(kInvalidProcedureCall, kWhere,
                      "the item expression \"" + Utf8(selectors.item) + "\" gives no set of nodes" +
                          (last_message.empty() ? "" : " (" + last_message + ")"));
    }
    const xmlNodeSet* nodes = items->nodesetval;
    const int count = nodes == nullptr ? 0 : nodes->nodeNr;
    for (int i = 0; i < count; ++i) {
      xmlNode* node = nodes->nodeTab[i];
      if (node == nullptr || node->type == XML_NAMESPACE_DECL) continue;  // no place to start from
      const SelectedItem item{StringValue(context.get(), compiled.url.get(), node),
                              StringValue(context.get(), compiled.title.get(), node),
                              StringValue(context.get(), compiled.content.get(), node)};
      if (!on_item(item)) return;
    }
  }
};

}  // namespace

std::shared_ptr<const HtmlSelector> MakeLibxml2HtmlSelector() {
  return std::make_shared<const Libxml2HtmlSelector>();
}

}  // namespace vantiquery
