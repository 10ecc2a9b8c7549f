#include "src/platform/libxml2_html.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

// --- Script and style text set aside ---
//
// The parser reads the text of a script or style element a character at a time, several
// times slower than the rest of a page, and on engine pages such text is most of the
// page. So the page is given to the parser with that text cut out, and the text is put
// back into the tree as the parser would have put it: one CDATA section under its
// element. The cuts follow the parser's own reading of the markup (comments, processing
// instructions, the document type, attribute values, a stray "<"); when the page holds
// anything that reading is not sure of, or the tree does not have the cut elements in the
// order they were cut, the page is parsed whole instead. Either way the tree is the one
// the whole page gives.

constexpr size_t kNone = std::u16string_view::npos;

bool IsBlank(char16_t unit) {
  return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}
bool IsAsciiLetter(char16_t unit) { return (unit | 0x20) >= u'a' && (unit | 0x20) <= u'z'; }
bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }
// The parser's HTML names: a letter, "_", ":" or "." first, then also digits and "-".
bool IsNameStart(char16_t unit) {
  return IsAsciiLetter(unit) || unit == u'_' || unit == u':' || unit == u'.';
}
bool IsNameUnit(char16_t unit) { return IsNameStart(unit) || IsAsciiDigit(unit) || unit == u'-'; }

// The public identifier characters but "'", and '"': a document type declaration of only
// these, with its quotes in pairs, ends at its first ">".
bool IsPlainDoctypeUnit(char16_t unit) {
  return IsAsciiLetter(unit) || IsAsciiDigit(unit) ||
         std::u16string_view(u" \r\n-()+,./:=?;!*#@$_%\"").find(unit) != kNone;
}

// Position after the first ">" at or after `at`, with no NUL before it (a NUL in a tag
// ends the parser's reading of the page); kNone if there is none.
size_t PastTagEnd(std::u16string_view page, size_t at) {
  const size_t end = FindText(page, u">", at);
  if (end == kNone || page.substr(at, end - at).find(u'\0') != kNone) return kNone;
  return end + 1;
}

// The end of the start tag whose attributes begin at `at`, as the parser reads them: a
// name, then perhaps "=" and a value in quotes or up to a blank or ">"; anything else is
// passed over up to a blank or the tag's end. kNone when the tag does not end, or holds a
// NUL.
struct StartTagEnd {
  size_t end = kNone;
  bool closed = false;  // by "/>": the element has no content
};
StartTagEnd FindStartTagEnd(std::u16string_view page, size_t at) {
  const size_t size = page.size();
  size_t i = at;
  const auto skip_blanks = [&] {
    while (i < size && IsBlank(page[i])) ++i;
  };
  const auto closes_here = [&] { return page[i] == u'/' && i + 1 < size && page[i + 1] == u'>'; };
  for (;;) {
    skip_blanks();
    if (i >= size || page[i] == u'\0') return {};
    if (page[i] == u'>') return {i + 1, false};
    if (closes_here()) return {i + 2, true};
    if (!IsNameStart(page[i])) {
      while (i < size && !IsBlank(page[i]) && page[i] != u'>' && page[i] != u'\0' &&
             !closes_here()) {
        ++i;
      }
      continue;
    }
    while (i < size && IsNameUnit(page[i])) ++i;
    skip_blanks();
    if (i >= size || page[i] != u'=') continue;
    ++i;
    skip_blanks();
    if (i < size && (page[i] == u'"' || page[i] == u'\'')) {
      const size_t close = FindText(page, page.substr(i, 1), i + 1);
      if (close == kNone || page.substr(i, close - i).find(u'\0') != kNone) return {};
      i = close + 1;
    } else {
      while (i < size && !IsBlank(page[i]) && page[i] != u'>' && page[i] != u'\0') ++i;
    }
  }
}

// Where the text of element `name` that begins at `at` ends: at the first "</" followed
// by the name in any case; kNone if there is none.
size_t FindRawTextEnd(std::u16string_view page, std::u16string_view name, size_t at) {
  for (size_t close = FindText(page, u"</", at); close != kNone;
       close = FindText(page, u"</", close + 1)) {
    if (page.size() - close - 2 >= name.size() &&
        EqualsIgnoringAsciiCase(page.substr(close + 2, name.size()), name)) {
      return close;
    }
  }
  return kNone;
}

// A script or style element and its text (empty when it has none).
struct RawText {
  std::u16string_view name;  // "script" or "style"
  std::u16string_view text;  // within the page
};

// The page's script and style elements in document order, or nothing when the page holds
// markup the parser might read otherwise than this does.
std::optional<std::vector<RawText>> FindRawTexts(std::u16string_view page) {
  std::vector<RawText> texts;
  const size_t size = page.size();
  for (size_t i = FindText(page, u"<"); i != kNone; i = FindText(page, u"<", i)) {
    const size_t rest = size - i;
    const char16_t next = rest > 1 ? page[i + 1] : u'\0';
    const char16_t after_next = rest > 2 ? page[i + 2] : u'\0';
    if (IsAsciiLetter(next)) {  // a start tag
      size_t name_end = i + 1;
      while (name_end < size && IsNameUnit(page[name_end])) ++name_end;
      const StartTagEnd tag = FindStartTagEnd(page, name_end);
      if (tag.end == kNone) return std::nullopt;
      const std::u16string_view name = page.substr(i + 1, name_end - i - 1);
      i = tag.end;
      const bool script = EqualsIgnoringAsciiCase(name, u"script");
      if (!script && !EqualsIgnoringAsciiCase(name, u"style")) continue;
      const std::u16string_view raw_name = script ? u"script" : u"style";
      if (tag.closed) {
        texts.push_back({raw_name, {}});
        continue;
      }
      const size_t text_end = FindRawTextEnd(page, raw_name, tag.end);
      if (text_end == kNone) return std::nullopt;
      const std::u16string_view text = page.substr(tag.end, text_end - tag.end);
      // The parser reads a "<" at the start of such text as markup (an end tag there ends
      // the element, or is passed over up to its ">"): such text is left to it.
      if (text.starts_with(u'<')) return std::nullopt;
      texts.push_back({raw_name, text});
      i = text_end;
    } else if (next == u'/') {  // an end tag, up to its ">"; "</" without a name is text
      i = IsNameStart(after_next) ? PastTagEnd(page, i + 2) : i + 2;
      if (i == kNone) return std::nullopt;
    } else if (page.substr(i, 4) == u"<!--") {  // a comment, up to "-->" or "--!>"
      size_t close = FindText(page, u"--", i + 4);
      while (close != kNone && page.substr(close + 2, 1) != u">" &&
             page.substr(close + 2, 2) != u"!>") {
        close = FindText(page, u"--", close + 1);
      }
      if (close == kNone) return std::nullopt;
      i = close + (page[close + 2] == u'>' ? 3 : 4);
    } else if (next == u'!' && rest >= 9 &&
               EqualsIgnoringAsciiCase(page.substr(i + 2, 7), u"doctype")) {
      const size_t end = PastTagEnd(page, i + 9);
      if (end == kNone) return std::nullopt;
      const std::u16string_view declaration = page.substr(i + 9, end - 1 - (i + 9));
      if (!std::all_of(declaration.begin(), declaration.end(), IsPlainDoctypeUnit) ||
          std::count(declaration.begin(), declaration.end(), u'"') % 2 != 0) {
        return std::nullopt;
      }
      i = end;
    } else if (next == u'?') {  // a processing instruction with a name, up to its ">"
      if (after_next >= 0x80) return std::nullopt;  // a name or not, as the parser sees it
      const bool named = IsAsciiLetter(after_next) || after_next == u'_' || after_next == u':';
      i = named ? PastTagEnd(page, i + 2) : i + 2;
      if (i == kNone) return std::nullopt;
    } else {  // "<" before anything else is text
      ++i;
    }
  }
  return texts;
}

// Parses `bytes`, the page in UTF-8.
Doc ParseUtf8(const std::string& bytes) {
  // The page's own charset declarations are ignored: it is UTF-8 by now, which the
  // parser reads as it stands when no encoding is named (naming "UTF-8" has it convert
  // the page from UTF-8 to UTF-8, a large part of the parse's time). Only a page whose
  // first bytes would look like another encoding to the parser gets the name.
  const xmlCharEncoding looks_like = xmlDetectCharEncoding(
      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  const bool name_utf8 =
      looks_like != XML_CHAR_ENCODING_NONE && looks_like != XML_CHAR_ENCODING_UTF8;
  return Doc(htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr,
                            name_utf8 ? "UTF-8" : nullptr,
                            HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC));
}

// The node after `node` in document order, into its children when `descend`; null after
// the last.
xmlNode* NextInOrder(xmlNode* node, bool descend) {
  if (descend && node->children != nullptr) return node->children;
  for (; node != nullptr && node->type != XML_HTML_DOCUMENT_NODE && node->type != XML_DOCUMENT_NODE;
       node = node->parent) {
    if (node->next != nullptr) return node->next;
  }
  return nullptr;
}

// Puts `texts` back under the tree's script and style elements, which must be as many, in
// the same order, and without content; false (with the tree partly changed) if not.
bool PutRawTextsBack(xmlDoc* doc, const std::vector<RawText>& texts) {
  size_t next = 0;
  for (xmlNode* node = doc->children; node != nullptr;) {
    const bool raw =
        node->type == XML_ELEMENT_NODE && (xmlStrEqual(node->name, BAD_CAST "script") != 0 ||
                                           xmlStrEqual(node->name, BAD_CAST "style") != 0);
    if (raw) {
      if (next == texts.size() || node->children != nullptr ||
          Utf8(texts[next].name) != reinterpret_cast<const char*>(node->name)) {
        return false;
      }
      const std::u16string_view text = texts[next++].text;
      if (!text.empty()) {
        const std::string bytes = Utf8(text);
        xmlNode* section = xmlNewCDataBlock(doc, Chars(bytes), static_cast<int>(bytes.size()));
        if (section == nullptr) throw MakeError(kOutOfMemory, kWhere, "no memory for a page");
        xmlAddChild(node, section);
      }
    }
    node = NextInOrder(node, !raw);
  }
  return next == texts.size();
}

// The tree of `page`, and whether its script and style texts were set aside.
struct ParsedPage {
  Doc doc;
  bool raw_text_aside = false;
};

ParsedPage ParsePage(std::u16string_view page, HtmlReading reading) {
  // Controls, noncharacters and lone surrogates are no text of a page's. The parser drops
  // them but reports each as an error first, which takes it as long as a dozen ordinary
  // characters; and a NUL in a tag would end its reading of the page there.
  std::u16string without_forbidden;
  if (HasXmlForbiddenUnits(page)) {
    without_forbidden = WithoutXmlForbiddenUnits(page);
    page = without_forbidden;
  }
  if (reading == HtmlReading::kRawTextAside) {
    if (const std::optional<std::vector<RawText>> texts = FindRawTexts(page)) {
      std::string markup;
      size_t from = 0;
      for (const RawText& raw : *texts) {
        if (raw.text.empty()) continue;
        const size_t at = static_cast<size_t>(raw.text.data() - page.data());
        AppendUtf8(page.substr(from, at - from), markup);
        from = at + raw.text.size();
      }
      AppendUtf8(page.substr(from), markup);
      Doc doc = ParseUtf8(markup);
      if (doc != nullptr && PutRawTextsBack(doc.get(), *texts)) return {std::move(doc), true};
    }
  }
  return {ParseUtf8(Utf8(page)), false};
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
    const ParseSlot slot;
    const Doc doc = ParsePage(page, HtmlReading::kRawTextAside).doc;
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

HtmlTreeOutline OutlineHtmlTree(std::u16string_view page, HtmlReading reading) {
  PrepareThread();
  const ParseSlot slot;
  const ParsedPage parsed = ParsePage(page, reading);
  HtmlTreeOutline outline{"", parsed.raw_text_aside};
  if (parsed.doc == nullptr) return outline;
  const auto text = [](const xmlChar* chars) {
    return chars == nullptr ? std::string("-") : reinterpret_cast<const char*>(chars);
  };
  size_t depth = 0;
  for (xmlNode* node = parsed.doc->children; node != nullptr;) {
    outline.text +=
        std::string(depth * 2, ' ') + std::to_string(node->type) + ' ' + text(node->name);
    for (xmlAttr* attribute = node->type == XML_ELEMENT_NODE ? node->properties : nullptr;
         attribute != nullptr; attribute = attribute->next) {
      const Text value(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute)));
      outline.text += " @" + text(attribute->name) + "=[" + text(value.get()) + ']';
    }
    if (node->type != XML_ELEMENT_NODE && node->content != nullptr) {
      outline.text += " [" + text(node->content) + ']';
    }
    outline.text += '\n';
    // Down into the children, else on to the next node of this or an enclosing level.
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      ++depth;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node->type == XML_HTML_DOCUMENT_NODE) return outline;
      --depth;
    }
    node = node->next;
  }
  return outline;
}

std::shared_ptr<const HtmlSelector> MakeLibxml2HtmlSelector() {
  return std::make_shared<const Libxml2HtmlSelector>();
}

}  // namespace vantiquery
