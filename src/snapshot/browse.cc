/*
 * Fetches a page, reduces it to text, marks the search words and writes the result to the script's
 * page, and also exposes the single steps as script methods. Each method is a table entry whose
 * handler receives the component and its arguments, so the class itself adds no state. Browse runs
 * the whole chain: fetch, ContentText, escaping of stray "<", then keyword marking. Failed fetches
 * are not raised here as errors: they become the fixed message or an empty value.
 */
#include "src/snapshot/browse.h"

#include "src/fetch/fetch_methods.h"
#include "src/frame/script_error.h"
#include "src/snapshot/content_text.h"
#include "src/snapshot/keyword_tag.h"
#include "src/snapshot/snapshot_fetch.h"
#include "src/snapshot/web_page_charset.h"

namespace vantiquery {
namespace {

// Text of an argument; null fails as a text operation on null does.
std::u16string TextOf(const ScriptValue& value, const std::string& where) {
  if (value.is_null()) throw MakeError(kInvalidUseOfNull, where, "a null argument");
  return value.ToText();
}

// The page, or empty: a detached object fetches nothing, as any failure gives nothing.
std::optional<std::u16string> FetchForBrowse(Component& self, const ScriptValue& url,
                                             const ScriptValue& default_charset) {
  // Tested before server() is asked for, so a detached object takes the same path as a failed
  // fetch.
  if (!self.attached()) return std::nullopt;
  return FetchSnapshotPage(self.server(u"GetHTTPPage"), url, default_charset);
}

// Browse(Keyword, Url, BrowseDefaultCharset): the page's text with the words marked, or
// the fixed message, written to the page in one write.
MethodInfo BrowseMethod() {
  return {u"Browse",
          {{u"Keyword"}, {u"Url"}, {u"BrowseDefaultCharset"}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            Response& response = self.response(u"Browse");
            const std::optional<std::u16string> page = FetchForBrowse(self, args[1], args[2]);
            // A failed fetch and a page such as "<p></p>", which RemoveTags reduces to nothing,
            // both leave the text empty and end in the fixed message.
            const std::u16string text = page ? ContentText(*page) : std::u16string();
            if (text.empty()) {
              response.Write(kSnapshotFailedMessage);
              return ScriptValue();
            }
            // The keyword is converted only here, so a null keyword raises its error only when
            // there is text to mark, and before anything is written. kEveryMarking lifts the count
            // limit, but the length limit in KeywordTagAtMost still applies.
            response.Write(
                MarkSnapshotText(text, TextOf(args[0], self.Where(u"Browse")), kEveryMarking).text);
            return ScriptValue();
          }};
}

MethodInfo KeywordTagMethod() {
  return {u"KeywordTag",
          {{u"Html"}, {u"Keyword"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            const std::string where = self.Where(u"KeywordTag");
            return ScriptValue(KeywordTag(TextOf(args[0], where), TextOf(args[1], where)));
          }};
}

MethodInfo PageTypeVerifyMethod() {
  return {u"PageTypeVerify", {{u"Url"}}, true, [](Component& self, std::span<ScriptValue> args) {
            // Both a detached object and an undetermined type come back as an empty value, so a
            // script cannot tell them apart.
            if (!self.attached()) return ScriptValue();
            std::optional<std::u16string> type =
                PageContentType(self.server(u"PageTypeVerify"), args[0]);
            return type ? ScriptValue(std::move(*type)) : ScriptValue();
          }};
}

MethodInfo SnapshotGetHttpPageMethod() {
  return {u"GetHTTPPage",
          {{u"Url"}, {u"BrowseDefaultCharset"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            std::optional<std::u16string> page = FetchForBrowse(self, args[0], args[1]);
            return page ? ScriptValue(std::move(*page)) : ScriptValue();
          }};
}

MethodInfo WebPageCharsetMethod() {
  return {u"WebPageCharset",
          {{u"Str"}, {u"BrowseDefaultCharset"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            const std::string where = self.Where(u"WebPageCharset");
            std::optional<std::u16string> name =
                WebPageCharset(TextOf(args[0], where), TextOf(args[1], where));
            return name ? ScriptValue(std::move(*name)) : ScriptValue();
          }};
}

MethodInfo ContentTextMethod() {
  return {u"ContentText", {{u"Html"}}, true, [](Component& self, std::span<ScriptValue> args) {
            // Empty input gives an empty value, while markup that merely reduces to nothing gives
            // a zero-length text.
            if (args[0].is_empty_text()) return ScriptValue();
            return ScriptValue(ContentText(TextOf(args[0], self.Where(u"ContentText"))));
          }};
}

class Browse : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& BrowseClassInfo() {
  // Built once, on the first call, and shared by every Browse object. The order of the methods is
  // the slot order, so moving an entry changes the slots.
  static const ClassInfo info{
      u"Vantiquery.Browse",
      u"_Browse",
      "{C87F7057-8856-48DE-8583-0FA4C0275D23}",
      "{7C4093E2-1C75-4D54-911C-DC23211EAE56}",
      {OnStartPageMethod(), OnEndPageMethod(), BrowseMethod(), KeywordTagMethod(),
       PageTypeVerifyMethod(), SnapshotGetHttpPageMethod(), BytesToBstrMethod(),
       WebPageCharsetMethod(), ContentTextMethod()}};
  return info;
}

std::shared_ptr<Component> MakeBrowse(std::shared_ptr<const Services> services) {
  return std::make_shared<Browse>(BrowseClassInfo(), std::move(services));
}

MarkedText MarkSnapshotText(std::u16string_view text, std::u16string_view keyword,
                            size_t max_markings) {
  // Escaping comes first so that it cannot touch the inserted markings. For example, "1 < 2<br>3"
  // becomes "1 &lt; 2<br>3" before any word is marked.
  return KeywordTagAtMost(EscapeStrayTagOpenings(std::u16string(text)), keyword, max_markings);
}

}  // namespace vantiquery
